#!/usr/bin/env bash
# Cross-builds libjpeg-turbo and libpng for 64-bit Windows from Debian's own source packages, as
# static libraries under DEPS_DIR/prefix (JUCE's image loaders need them: Debian's JUCE comes
# without its bundled copies). zlib comes from Debian's libz-mingw-w64-dev.
#
#   scripts/windows-deps.sh DEPS_DIR
#
# The sources are fetched with apt-get source through a private sources list inside DEPS_DIR,
# so the system's apt configuration is left as it is. Safe to run again: what is built is kept.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
deps_dir=$(mkdir -p "$1" && cd "$1" && pwd)
prefix=$deps_dir/prefix
toolchain=$root/cmake/mingw-w64-x86_64.cmake
jobs=${QUILLHORN_JOBS:-$(nproc)}

if [ -f "$prefix/.built" ]; then
    echo "windows-deps: already built in $prefix"
    exit 0
fi

# The source entries of the archive the system installs from (its first deb822 or one-line
# entry for the main suite), in a sources list of our own.
apt_dir=$deps_dir/apt
mkdir -p "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial"
uri=$(sed -n 's/^URIs: *//p' /etc/apt/sources.list.d/debian.sources 2>/dev/null | head -n 1)
[ -n "$uri" ] || uri=$(awk '$1 == "deb" && $0 ~ /bookworm/ { for (i = 2; i <= NF; i++) if ($i ~ /^https?:/) { print $i; exit } }' /etc/apt/sources.list 2>/dev/null)
[ -n "$uri" ] || uri=http://deb.debian.org/debian
echo "deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] $uri bookworm main" >"$apt_dir/sources.list"

apt_options=(
    -o "Dir::Etc::SourceList=$apt_dir/sources.list"
    -o "Dir::Etc::SourceParts=$apt_dir/none"
    -o "Dir::State::Lists=$apt_dir/lists"
    -o "Dir::Cache=$apt_dir/cache"
    -o "APT::Sandbox::User=root"
)
apt-get "${apt_options[@]}" update >"$apt_dir/update.log" 2>&1 || { cat "$apt_dir/update.log"; exit 1; }

src_dir=$deps_dir/src
mkdir -p "$src_dir"
cd "$src_dir"
for package in libjpeg-turbo libpng1.6; do
    if ! ls -d "$src_dir/$package"-*/ >/dev/null 2>&1; then
        apt-get "${apt_options[@]}" source --only-source "$package" >"$src_dir/$package.log" 2>&1 \
            || { cat "$src_dir/$package.log"; exit 1; }
    fi
done
jpeg_src=$(ls -d "$src_dir"/libjpeg-turbo-*/ | head -n 1)
png_src=$(ls -d "$src_dir"/libpng1.6-*/ | head -n 1)

common=(-DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix"
        -DCMAKE_POSITION_INDEPENDENT_CODE=ON)

cmake -S "$jpeg_src" -B "$deps_dir/build-jpeg" "${common[@]}" -DWITH_SIMD=OFF -DENABLE_SHARED=OFF \
    -DENABLE_STATIC=ON -DWITH_TURBOJPEG=OFF >"$deps_dir/build-jpeg.log"
cmake --build "$deps_dir/build-jpeg" -j "$jobs" --target install >>"$deps_dir/build-jpeg.log"

# JUCE reads jpeglib.h inside a namespace after windows.h; libjpeg-turbo's Windows jconfig.h
# then leaves out its boolean typedef (it expects rpcndr.h's), which the namespace does not see.
# The typedef made unconditional is the same type, unsigned char.
# JUCE reads jpeglib.h with JPEG_INTERNALS defined, which brings in jpegint.h (Debian's
# libjpeg-dev installs it too).
cp "$jpeg_src/jpegint.h" "$prefix/include/"
sed -i 's/^#ifndef __RPCNDR_H__\(.*\)$/#if 1 \/\* boolean always defined here \*\/\1/' "$prefix/include/jconfig.h"

cmake -S "$png_src" -B "$deps_dir/build-png" "${common[@]}" -DPNG_SHARED=OFF -DPNG_STATIC=ON \
    -DPNG_TESTS=OFF -DPNG_EXECUTABLES=OFF -DSKIP_INSTALL_PROGRAMS=ON \
    -DZLIB_INCLUDE_DIR=/usr/x86_64-w64-mingw32/include -DZLIB_LIBRARY=/usr/x86_64-w64-mingw32/lib/libz.a \
    >"$deps_dir/build-png.log"
cmake --build "$deps_dir/build-png" -j "$jobs" --target install >>"$deps_dir/build-png.log"

# Their licences go into the Windows package beside the program.
mkdir -p "$prefix/licences"
cp "$jpeg_src/LICENSE.md" "$prefix/licences/libjpeg-turbo-LICENSE.md"
cp "$jpeg_src/README.ijg" "$prefix/licences/libjpeg-turbo-README.ijg"
cp "$png_src/LICENSE" "$prefix/licences/libpng-LICENSE.txt"

touch "$prefix/.built"
echo "windows-deps: libjpeg-turbo and libpng in $prefix"
