#!/usr/bin/env bash
# Installs what is missing, builds the app and every test, and runs them all:
#   1. build/          the app, the core tests, the shell tests and the end-to-end tests (Xvfb)
#   2. build-sanitize/ the instrument core and its tests again, under ASan and UBSan
#   3. build-sanitize-shell/ the shell tests (JUCE included) under ASan, among them the MIDI
#      thread delivering pedal values while the main component is destroyed
#   4. packaging (in build/): the install tree and the .deb checked with desktop-file-validate,
#      appstreamcli and lintian, the .deb installed (apt-get as root, else unpacked) and the
#      installed binary started under Xvfb; reports in build/packaging-check/
#   5. build-windows/ the Windows build cross-compiled with MinGW-w64 (scripts/build.sh --windows:
#      quillhorn1.exe, the core's tests, the installer and the zip), the core's tests and the
#      program under Wine and Xvfb, the installer installed and removed under Wine
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
jobs=${QUILLHORN_JOBS:-$(nproc)}
build_dir=${QUILLHORN_BUILD_DIR:-$root/build}
sanitize_dir=$root/build-sanitize
sanitize_shell_dir=$root/build-sanitize-shell
windows_dir=$root/build-windows

"$root/scripts/setup.sh" --windows

start=$(date +%s)

echo "=== build: app and tests ==="
"$root/scripts/build.sh"

# Every stage always runs; the script fails at the end if any failed, and names the failed
# cases there, since a CI log is often read from its end.
failed=()
failed_cases=()

# Keeps the names of the cases the last ctest run in the given build folder failed.
note_failed_cases() {
    local list="$1/Testing/Temporary/LastTestsFailed.log"
    [ -f "$list" ] || return 0
    local line
    while IFS= read -r line; do failed_cases+=("$1: ${line#*:}"); done <"$list"
}

echo "=== tests: core, shell and end to end ==="
# The cases that start a JACK server of their own take turns (their resource lock); the rest
# run beside them, at most 6 at a time, so that the end-to-end cases' timing holds on a
# loaded machine.
test_jobs=$(( jobs < 6 ? jobs : 6 ))
ctest --test-dir "$build_dir" --output-on-failure -j "$test_jobs" \
    || { failed+=("core, shell and end-to-end tests"); note_failed_cases "$build_dir"; }

echo "=== tests: core under AddressSanitizer and UndefinedBehaviorSanitizer ==="
cmake -S "$root" -B "$sanitize_dir" -DCMAKE_BUILD_TYPE=Debug -DQUILLHORN_BUILD_APP=OFF -DQUILLHORN_SANITIZE=ON
cmake --build "$sanitize_dir" -j "$jobs"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    ctest --test-dir "$sanitize_dir" --output-on-failure -j "$jobs" \
    || { failed+=("sanitizer tests"); note_failed_cases "$sanitize_dir"; }

echo "=== tests: shell under AddressSanitizer ==="
cmake -S "$root" -B "$sanitize_shell_dir" -DCMAKE_BUILD_TYPE=Debug \
    -DCMAKE_CXX_FLAGS="-fsanitize=address -fno-omit-frame-pointer" -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address"
cmake --build "$sanitize_shell_dir" -j "$jobs" --target quill_shell_tests
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 \
    ctest --test-dir "$sanitize_shell_dir" --output-on-failure -R '^shell$' \
    || { failed+=("shell tests under AddressSanitizer"); note_failed_cases "$sanitize_shell_dir"; }

echo "=== packaging: install tree, validators, the .deb installed and started ==="
"$root/tests/packaging/check_package.sh" "$build_dir" "$build_dir/tests/e2e/quill_x11_client" \
    "$build_dir/packaging-check" || failed+=("packaging checks")

echo "=== Windows: cross build and packages, tests under Wine ==="
windows_start=$(date +%s)
if QUILLHORN_WINDOWS_BUILD_DIR=$windows_dir "$root/scripts/build.sh" --windows; then
    # One Wine prefix for the cases, which take turns in it (their resource lock).
    ctest --test-dir "$windows_dir" --output-on-failure -L windows \
        || { failed+=("Windows tests under Wine"); note_failed_cases "$windows_dir"; }
    "$root/tests/windows/check_packages.sh" "$windows_dir" "$windows_dir/wine-prefix-packages" \
        || failed+=("Windows package checks")
else
    failed+=("Windows build")
fi
echo "=== Windows stage took $(( $(date +%s) - windows_start )) s ==="

elapsed=$(( $(date +%s) - start ))

if [ ${#failed[@]} -ne 0 ]; then
    for case in "${failed_cases[@]}"; do
        echo "failed: $case"
        # An end-to-end case keeps its logs under its own name; the ends of the JACK server's
        # and the app's logs usually say why.
        name=${case##*: e2e.jack.}; name=${name##*: e2e.}
        for log in "$build_dir/tests/e2e/artefacts/$name/jackd.log" "$build_dir/tests/e2e/artefacts/$name/app.stderr"; do
            [ "$name" != "$case" ] && [ -s "$log" ] && { echo "--- end of $log"; tail -n 8 "$log"; }
        done
    done
    printf '=== FAILED after %s s: %s ===\n' "$elapsed" "$(IFS=';'; echo "${failed[*]}")"
    exit 1
fi

echo "=== all tests passed in $elapsed s ==="
