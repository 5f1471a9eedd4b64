#!/usr/bin/env bash
# Builds the app and all tests into build/ (Release). Extra arguments go to CMake's configure step.
# The binary lands in build/src/shell/quillhorn1_artefacts/Release/quillhorn1.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build_dir=${QUILLHORN_BUILD_DIR:-$root/build}
jobs=${QUILLHORN_JOBS:-$(nproc)}

cmake -S "$root" -B "$build_dir" -DCMAKE_BUILD_TYPE=Release "$@"
cmake --build "$build_dir" -j "$jobs"

echo "build: app at $build_dir/src/shell/quillhorn1_artefacts/Release/quillhorn1"
