#!/usr/bin/env bash
# Installs what building and playing need when it is missing, builds the app alone (no tests),
# and launches it. Arguments go to the program (for example --quiet).
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)

"$root/scripts/setup.sh"
"$root/scripts/build.sh" --app
exec "${QUILLHORN_BUILD_DIR:-$root/build}/src/shell/quillhorn1_artefacts/Release/quillhorn1" "$@"
