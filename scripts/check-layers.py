#!/usr/bin/env python3
"""Fails when a directory of src/ includes a header of a layer above it.

The layers, from the ground up: platform, core, io, formats, output, walk, job, i18n, the
mounted file system (mount) and the two front ends cli and ui (which do not include each
other)."""
import os
import re
import sys

LAYERS = ['platform', 'core', 'io', 'formats', 'output', 'walk', 'job', 'i18n', 'mount', 'cli', 'ui']
FRONT_ENDS = {'cli', 'ui'}
INCLUDE = re.compile(r'\s*#\s*include\s+"([a-z_]+)/')


def main():
    src = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), '..', 'src')
    rank = {layer: i for i, layer in enumerate(LAYERS)}
    faults = []
    for layer in LAYERS:
        for root, _, files in os.walk(os.path.join(src, layer)):
            for name in sorted(files):
                if not name.endswith(('.h', '.cpp')):
                    continue
                path = os.path.join(root, name)
                with open(path, encoding='utf-8') as text:
                    for number, line in enumerate(text, 1):
                        match = INCLUDE.match(line)
                        if not match or match.group(1) not in rank:
                            continue
                        target = match.group(1)
                        upward = rank[target] > rank[layer]
                        sideways = layer in FRONT_ENDS and target in FRONT_ENDS and target != layer
                        if upward or sideways:
                            faults.append(f'{os.path.relpath(path, src)}:{number}: {line.strip()}')
    for fault in faults:
        print(fault)
    print(f'{len(faults)} include(s) from a lower layer to a higher one')
    return 1 if faults else 0


if __name__ == '__main__':
    sys.exit(main())
