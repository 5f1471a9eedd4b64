/* Order statistics shared by the live probes (keylat, soundlat, breathlat). */
#ifndef QUILL_BENCH_STATS_H
#define QUILL_BENCH_STATS_H

#include <math.h>
#include <stdlib.h>

static int compareDoubles(const void *a, const void *b) {
  double x = *(const double *) a, y = *(const double *) b;
  return (x > y) - (x < y);
}

static void sortValues(double *values, int n) { qsort(values, (size_t) n, sizeof *values, compareDoubles); }

/* Nearest rank: the smallest value with at least p of the values at or below it. */
static double percentile(const double *sorted, int n, double p) {
  int rank = (int) ceil(p * n);
  if (rank < 1) rank = 1;
  return sorted[rank - 1];
}

#endif
