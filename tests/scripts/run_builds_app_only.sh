#!/usr/bin/env bash
# The README's command for players, ./scripts/run.sh, builds the app alone and no test:
#
#   run_builds_app_only.sh <scratch dir>
#
# run.sh runs with a cmake on the PATH that records every call, configures for real (into the
# scratch dir) and builds nothing, leaving a stand-in app that says how it was started. Then:
# every build call names the app target alone, the configured tree holds no test and no test
# target, and run.sh started the app with its arguments. setup.sh runs as it is; apt-get and sudo
# are replaced by stand-ins that fail, so a missing package fails the check instead of
# installing.
set -u

root=$(cd "$(dirname "$0")/../.." && pwd)
work=$1
fail() { echo "FAIL [run-builds-app-only]: $*" >&2; exit 1; }

grep -q -x '    ./scripts/run.sh' "$root/README.md" || fail "the README does not give ./scripts/run.sh as a command"

rm -rf "$work"
mkdir -p "$work/bin"
real_cmake=$(command -v cmake) || fail "no cmake"
calls=$work/cmake-calls.txt
: > "$calls"

cat > "$work/bin/cmake" <<EOF
#!/usr/bin/env bash
printf '%s\n' "\$*" >> "$calls"
if [ "\${1:-}" = --build ]; then
    app="\$2/src/shell/quillhorn1_artefacts/Release/quillhorn1"
    mkdir -p "\$(dirname "\$app")"
    printf '#!/bin/sh\necho "app started:" "\$@"\n' > "\$app"
    chmod +x "\$app"
    exit 0
fi
exec "$real_cmake" "\$@"
EOF
for tool in apt-get sudo; do
    printf '#!/bin/sh\necho "%s called: a package run.sh needs is missing" >&2\nexit 1\n' "$tool" > "$work/bin/$tool"
done
chmod +x "$work/bin/"*

PATH="$work/bin:$PATH" QUILLHORN_BUILD_DIR="$work/build" "$root/scripts/run.sh" --quiet > "$work/run.log" 2>&1 \
    || { cat "$work/run.log" >&2; fail "scripts/run.sh failed"; }
grep -q -x "app started: --quiet" "$work/run.log" || { cat "$work/run.log" >&2; fail "run.sh did not start the app with its arguments"; }

# Every build call names the app target and nothing else.
grep -q '^--build ' "$calls" || fail "run.sh built nothing"
while read -r call; do
    targets=$(echo "$call" | awk '{ for (i = 1; i < NF; ++i) if ($i == "--target" || $i == "-t") { for (j = i + 1; j <= NF && $j !~ /^-/; ++j) print $j } }')
    [ "$targets" = quillhorn1 ] || fail "run.sh builds more than the app target: cmake $call"
done < <(grep '^--build ' "$calls")

# The tree as run.sh configured it holds no test and no test target.
ctest --test-dir "$work/build" -N > "$work/ctest-N.txt" 2>&1 || fail "ctest -N failed"
grep -q "Total Tests: 0" "$work/ctest-N.txt" || { cat "$work/ctest-N.txt" >&2; fail "run.sh's build tree holds tests"; }
"$real_cmake" --build "$work/build" --target help > "$work/targets.txt" 2>&1 || fail "cannot list the targets"
grep -q "quillhorn1" "$work/targets.txt" || fail "the app target is missing from run.sh's build tree"
grep -E 'quill_[a-z]+_tests|quill_test_support|gtest|gmock|quill_core_bench|quill_x11_client' "$work/targets.txt" \
    && fail "run.sh's build tree has test targets"

echo "[run-builds-app-only] passed: $(grep -c '^--build ' "$calls") build call(s), target quillhorn1 alone, no tests configured"
