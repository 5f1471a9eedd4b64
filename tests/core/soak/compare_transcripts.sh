#!/usr/bin/env bash
# Writes the soak transcripts of the current build and compares them byte for byte with a set made
# earlier, so that a change meant to keep behaviour can show it did:
#   compare_transcripts.sh make    DIR   writes DIR/<soak>-<seed>.txt
#   compare_transcripts.sh compare OLD_DIR NEW_DIR   writes NEW_DIR, then cmp's every file with OLD_DIR
# Both soaks run seeds 1..20 with QUILL_SOAK_EVENTS events each (default 20000), plus their own
# default seed at its default size. QUILL_TESTS names the core test binary (default build-core).
# A change to when the scheduler's timer wakes shifts quiet ticks against the musical soak's
# stalls; with QUILL_SOAK_STALLS=0 the stalls become plain time passing, and such a change must
# leave every transcript as it was.
set -euo pipefail

root=$(cd "$(dirname "$0")/../../.." && pwd)
tests=${QUILL_TESTS:-$root/build-core/tests/quill_core_tests}
events=${QUILL_SOAK_EVENTS:-20000}
seeds=${QUILL_SOAK_SEEDS:-$(seq 1 20)}
jobs=${QUILLHORN_JOBS:-2}

usage() { echo "usage: $0 make DIR | compare OLD_DIR NEW_DIR" >&2; exit 2; }

run_one() # dir soak filter seed(or 'default') events(or 'default')
{
    local dir=$1 soak=$2 filter=$3 seed=$4 count=$5
    local file="$dir/$soak-$seed.txt"
    local env=(QUILL_SOAK_TRANSCRIPT="$file" QUILL_SOAK_REPORTS=0)
    [[ $seed != default ]] && env+=(QUILL_SOAK_SEED="$seed")
    [[ $count != default ]] && env+=(QUILL_SOAK_EVENTS="$count")
    # A soak that reports problems still writes its transcript; only the transcript is compared here.
    env "${env[@]}" "$tests" --gtest_filter="$filter" > "$file.out" 2>&1 || true
}

make_set()
{
    local dir=$1
    mkdir -p "$dir"
    local jobs_list=()

    for soak in musical:MusicalSoak.* soak:Soak.*; do
        jobs_list+=("${soak%%:*} ${soak#*:} default default")
        for seed in $seeds; do
            jobs_list+=("${soak%%:*} ${soak#*:} $seed $events")
        done
    done

    export -f run_one
    export tests
    printf '%s\n' "${jobs_list[@]}" | xargs -P "$jobs" -L 1 bash -c 'run_one "$0" "$1" "$2" "$3" "$4"' "$dir"
}

case ${1:-} in
    make)
        [[ $# == 2 ]] || usage
        make_set "$2"
        ls "$2"/*.txt | wc -l | xargs echo "transcripts written:"
        ;;
    compare)
        [[ $# == 3 ]] || usage
        make_set "$3"
        status=0 files=0 lines=0
        for old in "$2"/*.txt; do
            new="$3/$(basename "$old")"
            files=$((files + 1))
            lines=$((lines + $(wc -l < "$old")))
            if ! cmp -s "$old" "$new"; then
                echo "DIFFERENT: $(basename "$old")"
                cmp "$old" "$new" | head -1 || true
                status=1
            fi
        done
        echo "compared $files transcripts, $lines lines: $([[ $status == 0 ]] && echo identical || echo DIFFERENCES)"
        exit $status
        ;;
    *) usage ;;
esac
