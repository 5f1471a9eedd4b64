#!/usr/bin/env bash
# Builds into build/ (Release); the binary lands in build/src/shell/quillhorn1_artefacts/Release/quillhorn1.
#
#   scripts/build.sh [--app] [CMAKE CONFIGURE ARGUMENT...]
#
# Without --app: the app and every test. With --app: the app alone, configured without the
# tests (scripts/run.sh). Further arguments go to CMake's configure step.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build_dir=${QUILLHORN_BUILD_DIR:-$root/build}
jobs=${QUILLHORN_JOBS:-$(nproc)}

if [ "${1:-}" = --app ]; then
    shift
    cmake -S "$root" -B "$build_dir" -DCMAKE_BUILD_TYPE=Release -DQUILLHORN_BUILD_TESTS=OFF "$@"
    cmake --build "$build_dir" -j "$jobs" --target quillhorn1
else
    cmake -S "$root" -B "$build_dir" -DCMAKE_BUILD_TYPE=Release -DQUILLHORN_BUILD_TESTS=ON "$@"
    cmake --build "$build_dir" -j "$jobs"
fi

echo "build: app at $build_dir/src/shell/quillhorn1_artefacts/Release/quillhorn1"
