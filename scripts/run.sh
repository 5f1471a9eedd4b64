#!/usr/bin/env bash
# Installs what is missing, builds, and launches quillhorn1.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)

"$root/scripts/setup.sh"
"$root/scripts/build.sh"
exec "${QUILLHORN_BUILD_DIR:-$root/build}/src/shell/quillhorn1_artefacts/Release/quillhorn1"
