#!/usr/bin/env python3
"""Fails when a directory of src/ includes a header of a layer above it.

The layers, from the ground up: platform, core, io, formats, output, walk, job, i18n, the
mounted file system (mount) and the two front ends cli and ui (which do not include each
other). A folder of src/ that is not among them fails too, and so does every include of
it: a new folder is given its place in the order before anything depends on it."""
import os
import re
import sys

LAYERS = ['platform', 'core', 'io', 'formats', 'output', 'walk', 'job', 'i18n', 'mount', 'cli', 'ui']
FRONT_ENDS = {'cli', 'ui'}
# The first folder of a quoted include, whatever characters its name has (i18n has digits).
INCLUDE = re.compile(r'\s*#\s*include\s+"([^"/]+)/')


def main():
    src = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), '..', 'src')
    rank = {layer: i for i, layer in enumerate(LAYERS)}
    folders = {name for name in os.listdir(src) if os.path.isdir(os.path.join(src, name))}
    unplaced = folders - set(LAYERS)
    faults = [f'{name}/: a folder of src/ that is not among the layers' for name in sorted(unplaced)]
    for layer in LAYERS:
        for root, _, files in os.walk(os.path.join(src, layer)):
            for name in sorted(files):
                if not name.endswith(('.h', '.cpp')):
                    continue
                path = os.path.join(root, name)
                with open(path, encoding='utf-8') as text:
                    for number, line in enumerate(text, 1):
                        match = INCLUDE.match(line)
                        if not match:
                            continue
                        target = match.group(1)
                        where = f'{os.path.relpath(path, src)}:{number}: {line.strip()}'
                        if target in unplaced:
                            faults.append(f'{where} (includes a folder that is not among the layers)')
                            continue
                        if target not in rank:
                            continue
                        upward = rank[target] > rank[layer]
                        sideways = layer in FRONT_ENDS and target in FRONT_ENDS and target != layer
                        if upward or sideways:
                            faults.append(where)
    for fault in faults:
        print(fault)
    print(f'{len(faults)} fault(s): an include from a lower layer to a higher one, or a folder '
          'outside the layers')
    return 1 if faults else 0


if __name__ == '__main__':
    sys.exit(main())
