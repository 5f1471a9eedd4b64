#!/usr/bin/env bash
# Every include names its layer (core/, jack/, synth/, shell/), and the arrows between the layers
# run one way: the core includes only the core; JACK and the built-in voice include the core and
# themselves; only the shell includes the shell.
#
#   layer_arrows.sh
set -u

src=$(cd "$(dirname "$0")/../../src" && pwd)
status=0

check() {
    local layer=$1 allowed=$2
    local found
    found=$(grep -rnE '^\s*#\s*include\s*"' "$src/$layer" --include='*.h' --include='*.cpp' \
        | grep -vE "#\s*include\s*\"($allowed)/" \
        | grep -vE '#\s*include\s*"(JuceHeader|QuillFonts)\.h"')
    if [ -n "$found" ]; then
        echo "FAIL [layer-arrows]: $layer includes outside ($allowed):"
        echo "$found" | sed "s|$src/||"
        status=1
    fi
}

check core "core"
check jack "core|jack"
check synth "core|synth"
check shell "core|jack|synth|shell"

[ $status -eq 0 ] && echo "layer-arrows: every include names its layer and points down"
exit $status
