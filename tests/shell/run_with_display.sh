#!/usr/bin/env bash
# Runs a command with an X display: the caller's DISPLAY when set, else a private Xvfb that
# picks a free display number itself and is stopped afterwards.
set -u

if [ -n "${DISPLAY:-}" ]; then
    exec "$@"
fi

scratch=$(mktemp -d)
xvfb_pid=""

cleanup()
{
    if [ -n "$xvfb_pid" ]; then
        kill "$xvfb_pid" 2>/dev/null
        wait "$xvfb_pid" 2>/dev/null
    fi
    rm -rf "$scratch"
}
trap cleanup EXIT

Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset 3>"$scratch/display" 2>"$scratch/xvfb.log" &
xvfb_pid=$!

for _ in $(seq 100); do
    [ -s "$scratch/display" ] && break
    if ! kill -0 "$xvfb_pid" 2>/dev/null; then
        echo "Xvfb did not start:" >&2
        cat "$scratch/xvfb.log" >&2
        exit 1
    fi
    sleep 0.1
done

if [ ! -s "$scratch/display" ]; then
    echo "Xvfb gave no display number" >&2
    exit 1
fi

DISPLAY=":$(head -n 1 "$scratch/display")" "$@"
exit $?
