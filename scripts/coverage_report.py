#!/usr/bin/env python3
"""Line and branch coverage per folder of src/ from the .gcda files of a
build, read through gcov's JSON output. A line counts as covered when any
object that compiled it ran it; a branch likewise. Branches on the paths
C++ takes for exceptions are left out: the core throws none, and they would
count every call that could.

Usage: coverage_report.py BUILD-DIR SRC-DIR [MARKDOWN-FILE]
UNCOVERED=walk/entry_plan.cpp,... also lists the lines those files never ran."""
import gzip
import json
import os
import subprocess
import sys
import tempfile
from collections import defaultdict


def gcov_json(build, src):
    """Yields gcov's JSON record of every object file's coverage."""
    objects = []
    for root, _, files in os.walk(build):
        objects += [os.path.join(root, f) for f in files if f.endswith('.gcda')]
    with tempfile.TemporaryDirectory() as scratch:
        for start in range(0, len(objects), 200):
            batch = objects[start:start + 200]
            subprocess.run(['gcov', '-j', '-b', '-p'] + [os.path.abspath(o) for o in batch],
                           cwd=scratch, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            for name in os.listdir(scratch):
                if name.endswith('.gcov.json.gz'):
                    path = os.path.join(scratch, name)
                    with gzip.open(path, 'rt') as f:
                        yield json.load(f)
                    os.remove(path)


def main():
    build, src = sys.argv[1], os.path.realpath(sys.argv[2])
    markdown = sys.argv[3] if len(sys.argv) > 3 and sys.argv[3] else None
    lines = defaultdict(dict)     # file -> line -> covered
    branches = defaultdict(dict)  # file -> (line, index) -> covered
    for record in gcov_json(build, src):
        cwd = record.get('current_working_directory', '')
        for entry in record['files']:
            path = os.path.realpath(os.path.join(cwd, entry['file']))
            if not path.startswith(src + os.sep):
                continue
            for line in entry['lines']:
                number = line['line_number']
                lines[path][number] = lines[path].get(number, False) or line['count'] > 0
                index = 0
                for branch in line.get('branches', []):
                    if branch.get('throw'):
                        continue
                    key = (number, index)
                    branches[path][key] = branches[path].get(key, False) or branch['count'] > 0
                    index += 1
    folders = defaultdict(lambda: [0, 0, 0, 0])
    per_file = []
    for path in lines:
        folder = os.path.relpath(path, src).split(os.sep)[0]
        covered = sum(lines[path].values())
        total = len(lines[path])
        bcovered = sum(branches[path].values())
        btotal = len(branches[path])
        f = folders[folder]
        f[0] += covered; f[1] += total; f[2] += bcovered; f[3] += btotal
        per_file.append((os.path.relpath(path, src), covered, total, bcovered, btotal))

    def pct(a, b):
        return 100.0 * a / b if b else 100.0

    rows = [('folder', 'lines', 'line %', 'branches', 'branch %')]
    all_ = [0, 0, 0, 0]
    for folder in sorted(folders):
        c, t, bc, bt = folders[folder]
        all_ = [x + y for x, y in zip(all_, folders[folder])]
        rows.append((folder + '/', f'{c}/{t}', f'{pct(c, t):.1f}', f'{bc}/{bt}', f'{pct(bc, bt):.1f}'))
    rows.append(('all', f'{all_[0]}/{all_[1]}', f'{pct(all_[0], all_[1]):.1f}',
                 f'{all_[2]}/{all_[3]}', f'{pct(all_[2], all_[3]):.1f}'))
    for row in rows:
        print(f'{row[0]:<12} {row[1]:>13} {row[2]:>7} {row[3]:>13} {row[4]:>9}')
    least = sorted(per_file, key=lambda r: (r[2] - r[1]), reverse=True)[:25]
    print('\nfiles with the most lines not run (lines not run, line %):')
    for name, c, t, _, _ in least:
        print(f'  {name:<48} {t - c:>5} {pct(c, t):6.1f}')
    for name in filter(None, os.environ.get('UNCOVERED', '').split(',')):
        path = os.path.join(src, name)
        missed = sorted(n for n, covered in lines.get(path, {}).items() if not covered)
        ranges = []
        for n in missed:
            if ranges and n == ranges[-1][1] + 1:
                ranges[-1][1] = n
            else:
                ranges.append([n, n])
        print(f'\nnot run in {name}: ' +
              ', '.join(f'{a}' if a == b else f'{a}-{b}' for a, b in ranges))
    if markdown:
        with open(markdown, 'w') as out:
            out.write('| folder | lines | line % | branches | branch % |\n|---|---:|---:|---:|---:|\n')
            for row in rows[1:]:
                out.write('| ' + ' | '.join(row) + ' |\n')
            out.write('\nFiles with the most lines not run:\n\n| file | lines not run | line % |\n|---|---:|---:|\n')
            for name, c, t, _, _ in least:
                out.write(f'| {name} | {t - c} | {pct(c, t):.1f} |\n')


if __name__ == '__main__':
    main()
