#!/usr/bin/env python3
"""Fails unless every program given was built with Debian's hardening flags:
a position-independent executable, read-only relocations bound at start
(GNU_RELRO and BIND_NOW), the stack protector and fortified C library calls
(calls of __stack_chk_fail and of __*_chk functions)."""
import re
import subprocess
import sys


def readelf(*arguments):
    return subprocess.run(['readelf', '-W', *arguments], check=True, capture_output=True,
                          text=True).stdout


def faults(program):
    found = []
    if 'DYN (Position-Independent Executable' not in readelf('-h', program):
        found.append('not a position-independent executable')
    if 'GNU_RELRO' not in readelf('-l', program):
        found.append('no read-only relocations (GNU_RELRO)')
    dynamic = readelf('-d', program)
    if 'BIND_NOW' not in dynamic and not re.search(r'FLAGS_1.*\bNOW\b', dynamic):
        found.append('relocations not bound at start (BIND_NOW)')
    symbols = readelf('--dyn-syms', program)
    if '__stack_chk_fail' not in symbols:
        found.append('no stack protector (__stack_chk_fail)')
    if not re.search(r'\b__\w+_chk\b', symbols.replace('__stack_chk_fail', '')):
        found.append('no fortified calls (__*_chk)')
    return found


def main():
    failed = False
    for program in sys.argv[1:]:
        for fault in faults(program):
            print(f'{program}: {fault}')
            failed = True
    return 1 if failed else 0


if __name__ == '__main__':
    sys.exit(main())
