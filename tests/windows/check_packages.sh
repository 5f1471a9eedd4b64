#!/usr/bin/env bash
# Checks the Windows packages that scripts/build.sh --windows made beside the .exe: the zip holds
# the program, the fonts and the licences; the installer installs silently under Wine, the
# installed program answers --version, and the uninstaller removes it again.
#
#   tests/windows/check_packages.sh <Windows build dir> <wine prefix>
#
# The prefix is made anew each time (an installation left by an earlier run would make the
# installer offer to remove it first).
set -euo pipefail

build_dir=$1
wine_prefix=$(mkdir -p "$2" && cd "$2" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
artefacts=$build_dir/src/shell/quillhorn1_artefacts/Release
version=$(sed -n 's/^project (quillhorn1 VERSION \([0-9.]*\).*/\1/p' "$here/../../CMakeLists.txt")
name=quillhorn1-$version-win64
installer=$artefacts/$name.exe
zip=$artefacts/$name.zip

fail() { echo "FAIL [windows packages]: $*" >&2; exit 1; }
note() { echo "[windows packages] $*"; }
wine_run() { "$here/run_under_wine.sh" "$wine_prefix" "$@"; }
stop_wine() { WINEPREFIX=$wine_prefix wineserver -k >/dev/null 2>&1 || true; WINEPREFIX=$wine_prefix wineserver -w >/dev/null 2>&1 || true; }

[ -f "$installer" ] || fail "no installer at $installer"
[ -f "$zip" ] || fail "no zip at $zip"

# What both packages carry.
expected=(quillhorn1.exe README.md fonts/Orbitron-Regular.ttf fonts/Orbitron-Bold.ttf fonts/OFL.txt
          licences/quillhorn1-LICENSE.txt licences/juce-modules-source-copyright.txt
          licences/libz-mingw-w64-dev-copyright.txt licences/mingw-w64-x86-64-dev-copyright.txt
          licences/libjpeg-turbo-LICENSE.md licences/libpng-LICENSE.txt)

listing=$(unzip -Z1 "$zip")
for file in "${expected[@]}"; do
    grep -q -x -F "$name/$file" <<<"$listing" || fail "the zip lacks $file"
done
note "the zip holds the program, the fonts and the licences ($(du -k "$zip" | cut -f1) KiB)"

# The installer, silently into a folder of the private prefix.
stop_wine
rm -rf "$wine_prefix"
drive_c=$wine_prefix/drive_c
target=$drive_c/quillhorn1-check
rm -rf "$target"
wine_run "$installer" /S '/D=C:\quillhorn1-check' >"$build_dir/installer.log" 2>&1 || fail "the installer failed (see $build_dir/installer.log)"
stop_wine
for file in "${expected[@]}"; do
    [ -f "$target/$file" ] || fail "the installer did not install $file"
done
[ -f "$target/Uninstall.exe" ] || fail "the installer left no uninstaller"
start_menu="$drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs"
ls "$start_menu/quillhorn1"*/quillhorn1.lnk >/dev/null 2>&1 || fail "no Start menu entry"
note "the installer installed the program, its files, a Start menu entry and an uninstaller ($(du -k "$installer" | cut -f1) KiB)"

installed_version=$(wine_run 'C:\quillhorn1-check\quillhorn1.exe' --version 2>/dev/null | tr -d '\r') || fail "the installed program failed"
[ "$installed_version" = "quillhorn1 $version" ] || fail "the installed program's --version says: $installed_version"
note "the installed program says: $installed_version"

# In place (_?=), so that the uninstaller's end can be waited for.
wine_run 'C:\quillhorn1-check\Uninstall.exe' /S '_?=C:\quillhorn1-check' >"$build_dir/uninstaller.log" 2>&1 \
    || fail "the uninstaller failed (see $build_dir/uninstaller.log)"
stop_wine
[ ! -e "$target/quillhorn1.exe" ] || fail "the uninstaller left quillhorn1.exe"
[ ! -e "$target/fonts" ] || fail "the uninstaller left the fonts"
! ls "$start_menu/quillhorn1"*/quillhorn1.lnk >/dev/null 2>&1 || fail "the uninstaller left the Start menu entry"
note "the uninstaller removed the program"
rm -rf "$target"
echo "windows packages: passed"
