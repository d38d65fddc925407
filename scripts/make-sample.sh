#!/usr/bin/env bash
# Remakes samples/sample.pak from pictures and sounds generated here: the
# sample tool builds the pictures, a WAV chime and the archive; oggenc (from
# vorbis-tools, installed when missing) encodes a second generated tone as
# Ogg Vorbis.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
if ! command -v oggenc >/dev/null; then
  if [ "$(id -u)" -eq 0 ]; then sudo=(); else sudo=(sudo); fi
  "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq vorbis-tools >/dev/null
fi
cmake --build build --target make_sample
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# A rising two-second tone, 16-bit mono PCM, written by Python's wave module.
python3 - "$work/tone.wav" <<'PY'
import math, struct, sys, wave
rate = 22050
with wave.open(sys.argv[1], "wb") as out:
    out.setnchannels(1); out.setsampwidth(2); out.setframerate(rate)
    frames = bytearray()
    for i in range(rate * 2):
        t = i / rate
        f = 440 + 220 * t
        v = 0.4 * math.sin(2 * math.pi * f * t) * min(1.0, 4 * t) * min(1.0, 4 * (2 - t))
        frames += struct.pack("<h", int(v * 32767))
    out.writeframes(bytes(frames))
PY
oggenc -Q -q 2 --serial 20261220 -o "$work/tone.ogg" "$work/tone.wav"
mkdir -p samples
build/bin/make_sample samples/sample.pak "$work/tone.ogg"
