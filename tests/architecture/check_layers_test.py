#!/usr/bin/env python3
"""scripts/check-layers.py run over small trees laid out like src/: what it lets through
and what it fails on."""
import os
import subprocess
import sys
import tempfile
import unittest

SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', 'scripts',
                      'check-layers.py')


class LayerCheck(unittest.TestCase):
    def setUp(self):
        self.directory = tempfile.TemporaryDirectory()
        self.src = self.directory.name
        # A tree that keeps to the order: each file includes only folders below its own.
        self.write('platform/files.h', '#pragma once\n#include <string>\n')
        self.write('core/memory.h', '#pragma once\n#include "platform/files.h"\n')
        self.write('i18n/words.h', '#pragma once\n#include "core/memory.h"\n')
        self.write('i18n/words.cpp', '#include "i18n/words.h"\n')
        self.write('cli/main.cpp', '#include "i18n/words.h"\n#include "cli_texts.h"\n')
        self.write('ui/dialog.cpp', '#  include "i18n/words.h"\n#include "ui_dialog.h"\n'
                   '#include "gtest/gtest.h"\n')

    def tearDown(self):
        self.directory.cleanup()

    def write(self, name, text):
        path = os.path.join(self.src, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, 'w', encoding='utf-8') as file:
            file.write(text)

    def check(self):
        return subprocess.run([sys.executable, SCRIPT, self.src], capture_output=True, text=True)

    def assertFails(self, *lines):
        result = self.check()
        self.assertEqual(result.returncode, 1, result.stdout)
        for line in lines:
            self.assertIn(line, result.stdout)

    def test_a_tree_that_keeps_to_the_order_passes(self):
        result = self.check()
        self.assertEqual(result.returncode, 0, result.stdout)

    def test_an_include_of_a_layer_above_fails(self):
        self.write('platform/clock.cpp', '#include "platform/files.h"\n#include "core/memory.h"\n')
        self.assertFails('platform/clock.cpp:2: #include "core/memory.h"')

    def test_an_include_of_a_folder_whose_name_has_digits_fails_when_it_is_above(self):
        self.write('core/x.h', '#pragma once\n#include "i18n/y.h"\n')
        self.assertFails('core/x.h:2: #include "i18n/y.h"')

    def test_a_front_end_that_includes_the_other_fails(self):
        self.write('cli/dialog_bridge.cpp', '#include "ui/dialog.h"\n')
        self.assertFails('cli/dialog_bridge.cpp:1: #include "ui/dialog.h"')

    def test_a_folder_outside_the_layers_fails_and_so_does_an_include_of_it(self):
        self.write('net-2/socket.h', '#pragma once\n')
        self.write('core/sender.cpp', '#include "core/memory.h"\n#include "net-2/socket.h"\n')
        self.assertFails('net-2/: a folder of src/ that is not among the layers',
                         'core/sender.cpp:2: #include "net-2/socket.h"')

    def test_a_folder_outside_the_layers_fails_even_when_nothing_includes_it(self):
        self.write('tools/dump.cpp', '#include "core/memory.h"\n')
        self.assertFails('tools/: a folder of src/ that is not among the layers')


if __name__ == '__main__':
    unittest.main()
