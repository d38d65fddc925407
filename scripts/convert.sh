#!/usr/bin/env bash
# Sets up and builds only what the programs need (scripts/setup.sh --programs),
# then runs `miroha convert` on the given files, default the bundled sample.
# The program runs in the caller's directory, so relative paths mean what they
# say there. The output goes to out/ in the repository unless -o/--output
# names another directory (relative to the caller's directory too).
# Usage: scripts/convert.sh [miroha convert options] [FILE...]
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
bash "$repo/scripts/setup.sh" --programs

if [ $# -eq 0 ]; then set -- "$repo/samples/sample.pak"; fi
output=(-o "$repo/out")
for argument in "$@"; do
  case $argument in
    --) break ;;
    -o | -o?* | --output | --output=*)
      output=()
      break
      ;;
  esac
done
exec "$repo/build/bin/miroha" convert "${output[@]}" "$@"
