#!/usr/bin/env bash
# Every include names its layer (core/, jack/, synth/, shell/), and the arrows between the layers
# run one way: the core includes only the core; JACK and the built-in voice include the core and
# themselves; only the shell includes the shell. Inside the core, the areas do not include the
# instrument.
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

# The areas of the core (src/core/<area>/) hold the owners and the rules over the owners they use:
# none includes the instrument (core/Instrument.h, core/InstrumentParts.h) or its own files
# (core/instrument/), which compose them.
facade=$(cd "$src/core" && grep -rnE '^\s*#\s*include\s*"core/(Instrument\.h|InstrumentParts\.h|instrument/)' \
    --include='*.h' --include='*.cpp' -- */ | grep -v '^instrument/')
if [ -n "$facade" ]; then
    echo "FAIL [layer-arrows]: an area of the core includes the instrument; it takes the owners it uses instead:"
    echo "$facade" | sed 's|^|core/|'
    status=1
fi

check jack "core|jack"
check synth "core|synth"
check shell "core|jack|synth|shell"

[ $status -eq 0 ] && echo "layer-arrows: every include names its layer and points down; no area of the core reaches the instrument"
exit $status
