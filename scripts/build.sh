#!/usr/bin/env bash
# Builds into build/ (Release); the binary lands in build/src/shell/quillhorn1_artefacts/Release/quillhorn1.
#
#   scripts/build.sh [--app | --windows] [CMAKE CONFIGURE ARGUMENT...]
#
# Without --app: the app and every test. With --app: the app alone, configured without the
# tests (scripts/run.sh). With --windows: the Windows build, cross-compiled with MinGW-w64 into
# build-windows/ (the app, quillhorn1.exe, and the core's tests), with the installer and the
# portable zip beside the .exe. Further arguments go to CMake's configure step.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build_dir=${QUILLHORN_BUILD_DIR:-$root/build}
jobs=${QUILLHORN_JOBS:-$(nproc)}

if [ "${1:-}" = --windows ]; then
    shift
    windows_dir=${QUILLHORN_WINDOWS_BUILD_DIR:-$root/build-windows}
    # libjpeg and libpng for Windows, built from Debian's sources inside the build folder.
    QUILLHORN_JOBS=$jobs "$root/scripts/windows-deps.sh" "$windows_dir/deps"

    # Debian's JUCE package (its CMake files and juceaide run here; the modules are compiled for
    # Windows).
    juce_dir=$(ls -d /usr/lib/*/cmake/JUCE-7.* 2>/dev/null | head -n 1)
    [ -n "$juce_dir" ] || { echo "build: Debian's JUCE 7 CMake package is missing (scripts/setup.sh --windows)" >&2; exit 1; }

    cmake -S "$root" -B "$windows_dir" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" \
        -DCMAKE_BUILD_TYPE=Release -DQUILLHORN_BUILD_TESTS=ON -DJUCE_DIR="$juce_dir" \
        -DQUILLHORN_WINDOWS_DEPS="$windows_dir/deps/prefix" "$@"
    cmake --build "$windows_dir" -j "$jobs"
    (cd "$windows_dir" && cpack -G "NSIS;ZIP" >"$windows_dir/cpack.log") || { cat "$windows_dir/cpack.log" >&2; exit 1; }

    artefacts=$windows_dir/src/shell/quillhorn1_artefacts/Release
    echo "build: Windows app at $artefacts/quillhorn1.exe"
    echo "build: installer at $artefacts/quillhorn1-$(sed -n 's/^project (quillhorn1 VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")-win64.exe, zip beside it"
    exit 0
fi

if [ "${1:-}" = --app ]; then
    shift
    cmake -S "$root" -B "$build_dir" -DCMAKE_BUILD_TYPE=Release -DQUILLHORN_BUILD_TESTS=OFF "$@"
    cmake --build "$build_dir" -j "$jobs" --target quillhorn1
else
    cmake -S "$root" -B "$build_dir" -DCMAKE_BUILD_TYPE=Release -DQUILLHORN_BUILD_TESTS=ON "$@"
    cmake --build "$build_dir" -j "$jobs"
fi

echo "build: app at $build_dir/src/shell/quillhorn1_artefacts/Release/quillhorn1"
