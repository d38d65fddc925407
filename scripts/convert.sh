#!/usr/bin/env bash
# Sets everything up, builds, and converts the given files (default: the
# bundled sample) into out/.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
if [ $# -eq 0 ]; then set -- samples/sample.pak; fi
mkdir -p out
build/bin/miroha convert -o out "$@"
