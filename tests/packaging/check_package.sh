#!/usr/bin/env bash
# Checks the install tree and the Debian package of a configured and built build directory:
#
#   check_package.sh <build dir> <x11_client binary> <artefact dir>
#
#   1. `cmake --install` into a scratch prefix: desktop-file-validate on the desktop entry,
#      appstreamcli validate --no-net on the AppStream metadata (and validate-tree on the whole
#      tree), groff's warnings on the manual page, and the entry's icon present in every size.
#   2. The .deb from `cmake --build <build dir> --target package`: its control fields; every
#      library the binary opens declared (what it links, by ldd, in Depends; what it loads with
#      dlopen, the library names written in the binary, in Depends or Recommends, the X
#      libraries in Depends); lintian (errors, hardening and spelling notes fail the check; the
#      full report is kept in the artefacts as lintian.txt).
#   3. The .deb installed: with `apt-get install ./quillhorn1_*.deb` when run as root (removed
#      again afterwards unless it was installed before), else unpacked with `dpkg -x` into a
#      scratch root. `man` finds the installed page, and the installed binary prints its version,
#      opens its window on a private Xvfb and quits cleanly on the close request.
#
# QUILLHORN_PACKAGE_INSTALL=extract unpacks even when run as root.
set -u

build_dir=$(cd "$1" && pwd)
x11_client=$2
artefacts=$3
case_name=package
app_id=org.quillhorn1.quillhorn1

rm -rf "$artefacts"
mkdir -p "$artefacts"
stage=$artefacts/stage

fail() { echo "FAIL [package]: $*" >&2; exit 1; }
note() { echo "[package] $*"; }

#==============================================================================
note "installing into a scratch prefix"
cmake --install "$build_dir" --prefix "$stage/usr" > "$artefacts/install.log" || fail "cmake --install failed"

desktop=$stage/usr/share/applications/$app_id.desktop
metainfo=$stage/usr/share/metainfo/$app_id.metainfo.xml
[ -x "$stage/usr/bin/quillhorn1" ] || fail "no usr/bin/quillhorn1 installed"

desktop-file-validate "$desktop" > "$artefacts/desktop-file-validate.txt" 2>&1 \
    || { cat "$artefacts/desktop-file-validate.txt" >&2; fail "desktop-file-validate found problems"; }
[ -s "$artefacts/desktop-file-validate.txt" ] && { cat "$artefacts/desktop-file-validate.txt" >&2; fail "desktop-file-validate gave hints"; }
grep -q -x "Categories=AudioVideo;Audio;Midi;Music;" "$desktop" || fail "the desktop entry's categories are not AudioVideo;Audio;Midi;Music;"
grep -q "^Keywords=.*saxophone" "$desktop" || fail "the desktop entry has no keywords"
# A desktop start logs to the journal, so it keeps the log short.
grep -q -x "Exec=quillhorn1 --quiet" "$desktop" || fail "the desktop entry does not start quillhorn1 --quiet"

appstreamcli validate --no-net --explain "$metainfo" > "$artefacts/appstreamcli-validate.txt" 2>&1 \
    || { cat "$artefacts/appstreamcli-validate.txt" >&2; fail "appstreamcli validate failed"; }
appstreamcli validate-tree --no-net "$stage" > "$artefacts/appstreamcli-validate-tree.txt" 2>&1 \
    || { cat "$artefacts/appstreamcli-validate-tree.txt" >&2; fail "appstreamcli validate-tree failed"; }
grep -q "<release version=\"$("$stage/usr/bin/quillhorn1" --version | cut -d' ' -f2)\"" "$metainfo" \
    || fail "the AppStream metadata does not list the program's version as a release"

# The screenshot the metadata points to is the repository's docs/screenshot.png, at the size given.
screenshot_file=$(dirname "$0")/../../docs/screenshot.png
[ -f "$screenshot_file" ] || fail "no docs/screenshot.png"
size=$(identify -format '%wx%h' "$screenshot_file")
grep -q "width=\"${size%x*}\" height=\"${size#*x}\">[^<]*/docs/screenshot.png<" "$metainfo" \
    || fail "the metadata's screenshot is not docs/screenshot.png at its size $size"

# The icon the entry names, in the scalable and in every fixed size of the hicolor theme.
icon=$(sed -n 's/^Icon=//p' "$desktop")
[ -f "$stage/usr/share/icons/hicolor/scalable/apps/$icon.svg" ] || fail "no scalable icon $icon.svg"
for size in 16 24 32 48 64 128 256 512; do
    png=$stage/usr/share/icons/hicolor/${size}x${size}/apps/$icon.png
    [ -f "$png" ] || fail "no ${size}x${size} icon"
    identify -format '%wx%h' "$png" | grep -q -x "${size}x${size}" || fail "the ${size}x${size} icon has another size"
done

# The manual page: formats without a warning from groff or man.
man_page=$stage/usr/share/man/man1/quillhorn1.1.gz
[ -f "$man_page" ] || fail "no manual page"
LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l "$man_page" > "$artefacts/man.txt" 2> "$artefacts/man-warnings.txt"
[ -s "$artefacts/man-warnings.txt" ] && { cat "$artefacts/man-warnings.txt" >&2; fail "the manual page gives warnings"; }
for section in NAME SYNOPSIS DESCRIPTION OPTIONS KEYS DEVICES FILES "EXIT STATUS" SIGNALS; do
    grep -q -x "$section" "$artefacts/man.txt" || fail "the manual page has no $section section"
done
for option in --quiet --help --version --fingerings "--breath source"; do
    grep -q -E "^ +(-h, )?$option\$" "$artefacts/man.txt" || fail "the manual page does not describe $option"
done
grep -q -E "^ +F1( |$)" "$artefacts/man.txt" || fail "the manual page does not describe the F1 key"
tr -s ' \n' ' ' < "$artefacts/man.txt" | grep -q "output Built-in Synth plays" || fail "the manual page does not describe the built-in voice"

#==============================================================================
note "building the Debian package"
rm -f "$build_dir"/quillhorn1_*.deb
cmake --build "$build_dir" --target package > "$artefacts/cpack.log" 2>&1 \
    || { tail -n 30 "$artefacts/cpack.log" >&2; fail "cmake --build --target package failed"; }
debs=("$build_dir"/quillhorn1_*.deb)
[ -f "${debs[0]}" ] || fail "no quillhorn1_*.deb in $build_dir"
deb=${debs[0]}
cp "$deb" "$artefacts/"
note "$(basename "$deb")"

dpkg-deb --info "$deb" > "$artefacts/control.txt"
dpkg-deb --contents "$deb" > "$artefacts/contents.txt"
field() { dpkg-deb --field "$deb" "$1"; }
[ "$(field Package)" = quillhorn1 ] || fail "package name $(field Package)"
[ "$(field Version)" = "$("$stage/usr/bin/quillhorn1" --version | cut -d' ' -f2)" ] || fail "package version $(field Version) is not the program's"
[ "$(field Section)" = sound ] || fail "section $(field Section)"
[ -n "$(field Maintainer)" ] || fail "no maintainer"
field Depends | grep -q "libc6" || fail "Depends was not computed from the shared libraries: $(field Depends)"
field Recommends | grep -q "libjack" || fail "the JACK library is not recommended: $(field Recommends)"
field Recommends | grep -q "timgm6mb-soundfont" || fail "the built-in voice's sound font is not recommended: $(field Recommends)"
field Description | grep -q "built-in saxophone voice" || fail "the description does not tell of the built-in voice"
field Description | grep -q -i "makes no sound" && fail "the description still says the program makes no sound"

# Every library the binary opens is declared. What it links (ldd resolves every one) belongs in
# Depends (dpkg-shlibdeps puts it there); what it loads with dlopen is found by the library names
# written in the binary: the X libraries the window needs belong in Depends, the others
# (FluidSynth, JACK) in Depends or Recommends. A library is mapped to the package that holds it
# on this machine.
binary=$stage/usr/bin/quillhorn1
multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH)
packages_in() { field "$1" | tr ',|' '\n\n' | sed 's/(.*)//; s/:any//; s/^[[:space:]]*//; s/[[:space:]]*$//' | grep -v '^$'; }
packages_in Depends > "$artefacts/depends-packages.txt"
{ cat "$artefacts/depends-packages.txt"; packages_in Recommends; } > "$artefacts/depends-or-recommends-packages.txt"
package_holding() { dpkg -S "*/$multiarch/$1" 2>/dev/null | head -n1 | sed 's/[:,].*//'; }

ldd "$binary" > "$artefacts/ldd.txt" 2>&1 || fail "ldd failed on the installed binary"
grep -q "not found" "$artefacts/ldd.txt" && { cat "$artefacts/ldd.txt" >&2; fail "a linked library is missing"; }
# The libraries it names itself (ldd also lists theirs, which their own packages declare).
objdump -p "$binary" | awk '$1 == "NEEDED" { print $2 }' > "$artefacts/linked-libraries.txt"
[ -s "$artefacts/linked-libraries.txt" ] || fail "objdump lists no library the binary links"
# The names it loads: those written whole in the binary (JUCE's X libraries among them; the
# optimiser glues literals together, so they are searched inside the text, not as lines), and
# the names our own sources pass to dlopen, which the optimiser may keep only in pieces
# (libjack.so.0 is built from immediates).
library_name='lib[A-Za-z0-9_+-]+\.so(\.[0-9]+)*'
{
    grep -a -o -E "$library_name" "$binary"
    grep -r -h -o -E "\"$library_name\"" "$(dirname "$0")/../../src" | tr -d '"'
} | sort -u | grep -v -x -F -f "$artefacts/linked-libraries.txt" > "$artefacts/dlopen-libraries.txt"
for expected in libfluidsynth.so.3 libjack.so.0 libXext.so.6; do
    grep -q -x "$expected" "$artefacts/dlopen-libraries.txt" || fail "$expected is not among the names found: the search for loaded libraries is broken"
done
: > "$artefacts/library-packages.txt"
check_library()
{
    local library=$1 how=$2 allowed=$3 package
    package=$(package_holding "$library")
    [ -n "$package" ] || fail "no installed package holds $library (the binary $how it), so its package cannot be checked"
    echo "$library $how $package" >> "$artefacts/library-packages.txt"
    grep -q -x "$package" "$artefacts/$allowed" \
        || fail "$library, which the binary $how, is in $package, which is not in ${allowed%-packages.txt}: Depends: $(field Depends); Recommends: $(field Recommends)"
}
while read -r library; do
    check_library "$library" links depends-packages.txt
done < "$artefacts/linked-libraries.txt"
while read -r library; do
    case $library in
        libX*) check_library "$library" loads depends-packages.txt ;;
        *)     check_library "$library" loads depends-or-recommends-packages.txt ;;
    esac
done < "$artefacts/dlopen-libraries.txt"
note "libraries declared: $(wc -l < "$artefacts/linked-libraries.txt") linked, $(tr '\n' ' ' < "$artefacts/dlopen-libraries.txt")loaded at run time"
grep -q " ./usr/share/doc/quillhorn1/copyright$" "$artefacts/contents.txt" || fail "no usr/share/doc/quillhorn1/copyright"
grep -q " ./usr/share/quillhorn1/maps/saxophone.toml$" "$artefacts/contents.txt" || fail "no usr/share/quillhorn1/maps/saxophone.toml"

# lintian: errors fail; warnings and the rest are kept for the report.
lintian --tag-display-limit 0 --display-info "$deb" > "$artefacts/lintian.txt" 2>&1
lintian_status=$?
note "lintian: $(grep -c '^E:' "$artefacts/lintian.txt") errors, $(grep -c '^W:' "$artefacts/lintian.txt") warnings, $(grep -c '^I:' "$artefacts/lintian.txt") infos"
grep '^[EW]:' "$artefacts/lintian.txt" | sed 's/^/    /'
grep -q '^E:' "$artefacts/lintian.txt" && fail "lintian found errors (see $artefacts/lintian.txt)"
grep -E '^[EWI]: .* (hardening-no-[a-z-]+|spelling-error-[a-z-]+|typo-in-[a-z-]+)' "$artefacts/lintian.txt" \
    && fail "lintian notes missing hardening or misspellings (see $artefacts/lintian.txt)"
[ "$lintian_status" -le 1 ] || { cat "$artefacts/lintian.txt" >&2; fail "lintian did not run (status $lintian_status)"; }

#==============================================================================
root_dir=""
installed_by_us=0
uninstall() { :; }

if [ "$(id -u)" -eq 0 ] && [ "${QUILLHORN_PACKAGE_INSTALL:-apt}" = apt ]; then
    if dpkg-query -W -f='${Status}' quillhorn1 2>/dev/null | grep -q "install ok installed"; then
        note "quillhorn1 was installed before; it is upgraded in place and left installed"
    else
        installed_by_us=1
    fi
    note "apt-get install ./$(basename "$deb")"
    (cd "$(dirname "$deb")" && env DEBIAN_FRONTEND=noninteractive \
        apt-get -o DPkg::Lock::Timeout=300 install -y --no-install-recommends "./$(basename "$deb")") \
        > "$artefacts/apt-install.log" 2>&1 || { tail -n 30 "$artefacts/apt-install.log" >&2; fail "apt-get install failed"; }
    uninstall()
    {
        if [ "$installed_by_us" -eq 1 ]; then
            env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=300 remove -y quillhorn1 \
                > "$artefacts/apt-remove.log" 2>&1 || echo "[package] apt-get remove quillhorn1 failed" >&2
            [ ! -e /usr/bin/quillhorn1 ] || echo "[package] /usr/bin/quillhorn1 is still there after removal" >&2
        fi
    }
    trap uninstall EXIT
    root_dir=/
    app=/usr/bin/quillhorn1
    [ "$(command -v quillhorn1)" = /usr/bin/quillhorn1 ] || fail "quillhorn1 is not on the PATH after installing"
    # man finds the page by name, unless dpkg is told to leave manual pages out (slim images).
    if grep -rqs "path-exclude.*/usr/share/man" /etc/dpkg/dpkg.cfg.d/; then
        note "dpkg leaves manual pages out on this system; 'man quillhorn1' is not checked"
    else
        man -w quillhorn1 > "$artefacts/man-w.txt" 2>&1 || fail "man does not find quillhorn1"
    fi
else
    root_dir=$artefacts/root
    note "unpacking into $root_dir"
    dpkg -x "$deb" "$root_dir" || fail "dpkg -x failed"
    app=$root_dir/usr/bin/quillhorn1
    man -w -M "$root_dir/usr/share/man" quillhorn1 > "$artefacts/man-w.txt" 2>&1 || fail "man does not find quillhorn1 in the unpacked tree"
fi

desktop-file-validate "$root_dir/usr/share/applications/$app_id.desktop" || fail "the installed desktop entry is not valid"

# The installed binary: its version, then its window under Xvfb and a clean close. The e2e
# helpers stop the app and Xvfb at exit; the package is removed after them.
version=$("$app" --version) || fail "the installed binary's --version failed"
note "installed binary says: $version"
[ "$version" = "quillhorn1 $(field Version)" ] || fail "--version printed \"$version\""

# The e2e helpers empty the directory they are given, so they get one of their own.
artefacts=$artefacts/installed-run
source "$(dirname "$0")/../e2e/e2e_lib.sh"
export JACK_DEFAULT_SERVER="quill-package-none-$$"
export JACK_NO_START_SERVER=1
before_stopping_processes() { :; }
trap 'cleanup; uninstall' EXIT

start_display
start_app
wait_for 20 'has_line "STARTUP CHECK: wert mapped to note 80"' || fail "the installed binary did not finish its start-up"
screenshot installed
close_and_expect_clean_exit

note "passed"
exit 0
