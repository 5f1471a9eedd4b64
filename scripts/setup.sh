#!/usr/bin/env bash
# Installs everything needed to build quillhorn1 and run its tests on Debian 12.
# Safe to run again: it only calls apt-get when a package is missing, and uses sudo when not root.
# Packages named as arguments are installed too (bench/run.sh asks for its own this way).
set -euo pipefail

packages=(
    build-essential cmake pkg-config patch
    juce-modules-source
    libgtest-dev libgmock-dev
    libasound2-dev libx11-dev libxrandr-dev libxinerama-dev libxcursor-dev libxext-dev
    libfreetype-dev libfontconfig1-dev
    xvfb xdotool x11-utils x11-xkb-utils x11-xserver-utils imagemagick
    # A window manager for the end-to-end focus tests that run under one.
    openbox
    # JACK MIDI at run time (libjack is loaded when present) and the end-to-end tests' peers:
    # a JACK server with its example clients (jack_midi_dump, jack_rec), a synthesizer with a
    # small General MIDI sound font, and a pitch tracker.
    libjack-jackd2-0 jackd2 fluidsynth timgm6mb-soundfont aubio-tools
    # The Debian package and its checks: dpkg-shlibdeps, the desktop entry, AppStream and
    # package validators, the manual page viewer, and the icon renderer (scripts/render-icons.sh).
    dpkg-dev file desktop-file-utils appstream lintian man-db librsvg2-bin
    # The built-in synthesizer: FluidSynth's library and the sound font it plays
    # (timgm6mb-soundfont, above). libfluidsynth-dev accepts either JACK's development
    # package; naming JACK 2's keeps apt from swapping jackd2 out for JACK 1.
    libjack-jackd2-dev libfluidsynth-dev
    "$@"
)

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
