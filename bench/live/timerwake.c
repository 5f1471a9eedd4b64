/* timerwake: how late the machine wakes a thread that asked to be woken.
 *
 * Sleeps on a timerfd for 2 ms at a time, COUNT times (default 5000), the way the instrument's
 * scheduler sleeps until a note falls due, and measures how late each wake-up comes. Nothing
 * else runs in the probe, so what it shows is the machine's own scheduling noise: a key's way to
 * a note-on wakes several threads in turn (the X server, the program, the JACK server, the
 * program's and the probe's JACK threads), and a late wake-up of any of them adds to that note.
 *
 *   timerwake [COUNT]
 *
 * Prints one Markdown table row: wake-ups, median, p90, p99, max (ms) and the share later
 * than 1 ms.
 */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/timerfd.h>
#include <time.h>
#include <unistd.h>

static long long nowNs(void)
{
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec * 1000000000LL + t.tv_nsec;
}

static int compare(const void *a, const void *b)
{
    const long long x = *(const long long *) a, y = *(const long long *) b;
    return (x > y) - (x < y);
}

static double ms(long long ns) { return (double) ns / 1e6; }

int main(int argc, char **argv)
{
    const int count = argc > 1 ? atoi(argv[1]) : 5000;
    if (count < 10) {
        fprintf(stderr, "timerwake: COUNT must be at least 10\n");
        return 2;
    }

    const int fd = timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC);
    long long *late = calloc((size_t) count, sizeof *late);
    if (fd < 0 || late == NULL) {
        perror("timerwake");
        return 1;
    }

    for (int i = 0; i < count; ++i) {
        const long long due = nowNs() + 2000000LL;
        struct itimerspec expiry = { { 0, 0 }, { (time_t) (due / 1000000000LL), (long) (due % 1000000000LL) } };
        uint64_t expirations = 0;

        if (timerfd_settime(fd, TFD_TIMER_ABSTIME, &expiry, NULL) != 0
            || read(fd, &expirations, sizeof expirations) != (ssize_t) sizeof expirations) {
            perror("timerwake");
            return 1;
        }

        late[i] = nowNs() - due;
    }

    qsort(late, (size_t) count, sizeof *late, compare);
    int overOneMs = 0;
    for (int i = 0; i < count; ++i)
        overOneMs += late[i] > 1000000LL;

    printf("| %d | %.3f | %.3f | %.3f | %.3f | %.2f %% |\n", count, ms(late[count / 2]),
           ms(late[count * 9 / 10]), ms(late[count * 99 / 100]), ms(late[count - 1]),
           100.0 * overOneMs / count);
    free(late);
    close(fd);
    return 0;
}
