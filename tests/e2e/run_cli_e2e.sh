#!/usr/bin/env bash
# End-to-end test of the real quillhorn1 binary's command line and its start without a display.
# None of these cases may open a window, so they run without any X display.
#
#   run_cli_e2e.sh <case> <quillhorn1 binary> <artefact dir>
#
# Cases:
#   help            --help and -h print the usage on standard output and exit 0
#   version         --version prints "quillhorn1 <version>" and exits 0
#   fingerings      --fingerings prints the fingering chart, exactly the table in the README
#   unknown-option  an unknown option prints the usage on standard error and exits 2
#   no-display      DISPLAY unset: "cannot open display" on standard error, exit 1, and nothing
#                   of the start-up (fonts, MIDI devices) on standard output
#   bad-display     DISPLAY naming a display that does not exist: the same, naming the display
#   quiet-no-display  --quiet (the desktop entry's start) goes on to open the window like no
#                   option: without a display it ends as no-display does
#   breath-bad-value  --breath with a value that is not a source (lungs, as the next argument or
#                   after "="), or with none: exit 2, the reason first on standard error, then
#                   the usage; nothing starts
#   breath-no-display  --breath off, midi and mic (both spellings) go on to open the window:
#                   without a display they end as no-display does
#   map-bad-file    --map with a map that cannot be played (a wrong note, a file that is not
#                   there, a folder, binary data, a file too large, a name no map has): exit 2,
#                   one line on standard error naming the file, the line and the reason
#   map-no-display  --map with a shipped map's name and with a good map file goes on to open
#                   the window: without a display it ends as no-display does

set -u

case_name=$1
app=$2
artefacts=$3/cli-$case_name
rm -rf "$artefacts"
mkdir -p "$artefacts"

out=$artefacts/stdout
err=$artefacts/stderr

fail()
{
    echo "FAIL [cli-$case_name]: $*" >&2
    echo "---- standard output ----" >&2; head -n 40 "$out" >&2
    echo "---- standard error ----" >&2; head -n 40 "$err" >&2
    exit 1
}

# run <expected status> <arguments...>: runs the app without a display (generous time bound; a
# started application would never end by itself).
run()
{
    local expected=$1; shift
    env -u DISPLAY -u WAYLAND_DISPLAY JACK_NO_START_SERVER=1 timeout 30 "$app" "$@" >"$out" 2>"$err"
    local status=$?
    [ "$status" -eq "$expected" ] || fail "quillhorn1 $* exited with $status, expected $expected"
}

expect_no_startup_output()
{
    [ ! -s "$out" ] || fail "something was written on standard output: the application started"
}

case "$case_name" in
    help)
        for option in --help -h; do
            run 0 "$option"
            head -n 1 "$out" | grep -q -x -F "Usage: quillhorn1 [OPTION]" || fail "$option: no usage line first"
            grep -q -- "--version" "$out" || fail "$option: the usage does not list --version"
            grep -q -- "--quiet " "$out" || fail "$option: the usage does not list --quiet"
            [ ! -s "$err" ] || fail "$option wrote on standard error"
        done
        ;;

    version)
        run 0 --version
        grep -q -x -E "quillhorn1 [0-9]+\.[0-9]+\.[0-9]+" "$out" || fail "no version line"
        [ "$(wc -l < "$out")" -eq 1 ] || fail "more than one line"
        [ ! -s "$err" ] || fail "--version wrote on standard error"
        ;;

    fingerings)
        run 0 --fingerings
        [ ! -s "$err" ] || fail "--fingerings wrote on standard error"
        readme=$(dirname "$0")/../../README.md
        sed -n '/<!-- fingering-chart:begin -->/,/<!-- fingering-chart:end -->/p' "$readme" \
            | sed '1d;$d' | sed '/./,$!d' > "$artefacts/readme-table"
        sed '/./,$!d' "$out" > "$artefacts/printed-table"
        diff <(sed -e :a -e '/^\n*$/{$d;N;ba' -e '}' "$artefacts/readme-table") \
             <(sed -e :a -e '/^\n*$/{$d;N;ba' -e '}' "$artefacts/printed-table") > "$artefacts/diff" \
            || fail "the README's fingering table differs from the program's output (see $artefacts/diff)"
        grep -q '^| g#3 | 68 |' "$out" || fail "no row for g#3 (68)"
        ;;

    unknown-option)
        run 2 --no-such-option
        expect_no_startup_output
        head -n 1 "$err" | grep -q -x -F "quillhorn1: unrecognised option '--no-such-option'" \
            || fail "the first line of standard error does not name the option"
        grep -q -x -F "Usage: quillhorn1 [OPTION]" "$err" || fail "no usage on standard error"
        ;;

    no-display)
        run 1
        expect_no_startup_output
        grep -q "cannot open display" "$err" || fail "standard error does not say that the display cannot be opened"
        grep -q "DISPLAY is not set" "$err" || fail "standard error does not say that DISPLAY is not set"
        ;;

    quiet-no-display)
        run 1 --quiet
        expect_no_startup_output
        grep -q "cannot open display" "$err" || fail "--quiet did not go on to open the window"
        grep -q "Usage:" "$err" && fail "--quiet was taken as a wrong command line"
        ;;

    breath-bad-value)
        for arguments in "--breath lungs" "--breath=lungs" "--breath"; do
            read -r -a words <<< "$arguments"
            run 2 "${words[@]}"
            expect_no_startup_output
            case "$arguments" in
                --breath) reason="quillhorn1: option '--breath' needs a value: off, midi or mic" ;;
                *)        reason="quillhorn1: 'lungs' is not a value of --breath: off, midi or mic" ;;
            esac
            head -n 1 "$err" | grep -q -x -F "$reason" || fail "$arguments: the first line of standard error is not \"$reason\""
            grep -q -x -F "Usage: quillhorn1 [OPTION]" "$err" || fail "$arguments: no usage on standard error"
        done
        ;;

    breath-no-display)
        for arguments in "--breath off" "--breath midi" "--breath mic" "--breath=mic" "--quiet --breath=midi"; do
            read -r -a words <<< "$arguments"
            run 1 "${words[@]}"
            expect_no_startup_output
            grep -q "cannot open display" "$err" || fail "$arguments did not go on to open the window"
            grep -q "Usage:" "$err" && fail "$arguments was taken as a wrong command line"
        done
        ;;

    map-bad-file)
        printf 'name = "Mine"\n[chords]\n"a s" = 60\n"d" = 200\n' > "$artefacts/wrong-note.toml"
        printf '\177ELF\002\001\001\000\000' > "$artefacts/binary.toml"
        head -c 2000000 /dev/zero | tr '\0' '#' > "$artefacts/huge.toml"
        mkdir -p "$artefacts/folder.toml"
        while IFS='|' read -r argument reason; do
            run 2 --map "$argument"
            expect_no_startup_output
            [ "$(wc -l < "$err")" -eq 1 ] || fail "--map $argument: more than one line on standard error"
            grep -q -x -F "quillhorn1: $reason" "$err" || fail "--map $argument: standard error is not \"quillhorn1: $reason\""
        done <<EOF_CASES
$artefacts/wrong-note.toml|$artefacts/wrong-note.toml:4: note 200 of chord 'd' is outside 0-127
$artefacts/missing.toml|$artefacts/missing.toml: cannot be read (No such file or directory)
$artefacts/folder.toml|$artefacts/folder.toml: cannot be read (not a regular file)
$artefacts/binary.toml|$artefacts/binary.toml:1: binary data (a NUL byte): this is no map file
$artefacts/huge.toml|$artefacts/huge.toml: the file is too large for a map (1048577 bytes; at most 1048576)
bagpipe|'bagpipe' is no shipped map (saxophone, clarinet-boehm, recorder-baroque, tin-whistle, wind-controller) and no map file
EOF_CASES
        ;;

    map-no-display)
        printf 'name = "Mine"\n[chords]\n"a s" = 60\n' > "$artefacts/mine.toml"
        for arguments in "--map tin-whistle" "--map=$artefacts/mine.toml" "--map saxophone"; do
            read -r -a words <<< "$arguments"
            run 1 "${words[@]}"
            grep -q "cannot open display" "$err" || fail "$arguments: no \"cannot open display\" on standard error"
        done
        ;;

    bad-display)
        # A display number no server listens on (Xvfb in these tests picks small free numbers).
        env DISPLAY=:64999 JACK_NO_START_SERVER=1 timeout 30 "$app" >"$out" 2>"$err"
        status=$?
        [ "$status" -eq 1 ] || fail "exited with $status, expected 1"
        expect_no_startup_output
        grep -q -F 'cannot open display ":64999"' "$err" || fail "standard error does not name the display"
        ;;

    *)
        fail "unknown case"
        ;;
esac

echo "[cli-$case_name] passed"
exit 0
