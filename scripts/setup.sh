#!/usr/bin/env bash
# Installs the Debian 12 packages quillhorn1 needs.
#
#   scripts/setup.sh [--tests | --windows] [PACKAGE...]
#
# Without --tests: what building, packaging and playing need (scripts/run.sh). With --tests:
# also what the tests, the package checks and the icon renderer need (scripts/test.sh). With
# --windows: those and the Windows build with its tests under Wine too.
# Packages named as arguments are installed too (bench/run.sh asks for its own this way).
# Safe to run again: it only calls apt-get when a package is missing, and uses sudo when not root.
set -euo pipefail

# Building and playing.
packages=(
    build-essential cmake pkg-config patch
    juce-modules-source
    libasound2-dev libx11-dev libxrandr-dev libxinerama-dev libxcursor-dev libxext-dev
    libfreetype-dev libfontconfig1-dev
    # Fingering map files (TOML), read by the core's parser; header-only, nothing of it is shipped.
    libtomlplusplus-dev
    # The built-in synthesizer: FluidSynth's header (its library is loaded at run time and comes
    # with it) and the small General MIDI sound font it plays. libfluidsynth-dev accepts either
    # JACK's development package; naming JACK 2's keeps apt from swapping jackd2 out for JACK 1.
    libfluidsynth-dev libjack-jackd2-dev timgm6mb-soundfont
    # JACK MIDI at run time (libjack is loaded when present).
    libjack-jackd2-0
    # The Debian package (cmake --build build --target package): dpkg-shlibdeps and file.
    dpkg-dev file
)

# Added for the tests.
test_packages=(
    libgtest-dev libgmock-dev
    xvfb xdotool x11-utils x11-xkb-utils x11-xserver-utils imagemagick
    # A window manager for the end-to-end focus tests that run under one.
    openbox
    # The end-to-end tests' peers: a JACK server with its example clients (jack_midi_dump,
    # jack_rec), a synthesizer (it plays the sound font above), and a pitch tracker.
    jackd2 fluidsynth aubio-tools
    # The package checks: the desktop entry, AppStream and package validators, the manual page
    # viewer; and the icon renderer (scripts/render-icons.sh).
    desktop-file-utils appstream lintian man-db librsvg2-bin
)

# The Windows build (scripts/build.sh --windows) and its tests under Wine: MinGW-w64's compiler
# with the posix thread model (GCC 12's win32 model has no std::thread or std::mutex), zlib for
# it, the NSIS installer maker and zip for CPack's two packages, and Wine to run the tests.
# libjpeg and libpng come from Debian's sources (apt-get source; dpkg-dev unpacks them).
windows_packages=(
    g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix mingw-w64-x86-64-dev libz-mingw-w64-dev
    nsis zip dpkg-dev wine wine64
)

if [ "${1:-}" = --tests ]; then
    shift
    packages+=("${test_packages[@]}")
fi
if [ "${1:-}" = --windows ]; then
    shift
    packages+=("${windows_packages[@]}" "${test_packages[@]}")
fi
packages+=("$@")

missing=()
for package in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$package")
    fi
done

if [ ${#missing[@]} -eq 0 ]; then
    echo "setup: all packages present"
    exit 0
fi

sudo=""
if [ "$(id -u)" -ne 0 ]; then
    sudo="sudo"
fi

echo "setup: installing ${missing[*]}"
$sudo apt-get update
$sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${missing[@]}"
