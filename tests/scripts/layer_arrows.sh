#!/usr/bin/env bash
# Every include names its layer (core/, jack/, synth/, shell/), and the arrows between the layers
# run one way: the core includes only the core; JACK and the built-in voice include the core and
# themselves; only the shell includes the shell. Inside the core, the areas do not include the
# instrument (core/Instrument.h, core/InstrumentParts.h), but for a shrinking list.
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

# The areas of the core (src/core/<area>/) depend on the owners they use, not on the instrument:
# none includes core/Instrument.h or core/InstrumentParts.h, but for the files listed here, which
# still reach the instrument through it. The list only shrinks: a file that no longer includes
# the instrument must leave it.
facade_allowed="
resolver/ResolverSteps.h
"

facade_includers=$(cd "$src/core" && grep -rlE '^\s*#\s*include\s*"core/(Instrument|InstrumentParts)\.h"' \
    --include='*.h' --include='*.cpp' -- */ | sort)

for file in $facade_includers; do
    if ! grep -qxF "$file" <<< "$facade_allowed"; then
        echo "FAIL [layer-arrows]: core/$file includes the instrument (core/Instrument.h or core/InstrumentParts.h): an area includes the owners it uses"
        status=1
    fi
done

for file in $facade_allowed; do
    if ! grep -qxF "$file" <<< "$facade_includers"; then
        echo "FAIL [layer-arrows]: core/$file no longer includes the instrument: take it off the list in $(basename "$0")"
        status=1
    fi
done

check jack "core|jack"
check synth "core|synth"
check shell "core|jack|synth|shell"

[ $status -eq 0 ] && echo "layer-arrows: every include names its layer and points down; no area reaches the instrument but those listed"
exit $status
