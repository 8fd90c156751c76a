#!/usr/bin/env python3
"""The program started without arguments where no window can open.

    test_display.py VELMORA [unittest arguments]

Each stale or wrong display setting ends the program with status 1 and one
line on standard error that names the setting, instead of the toolkit's
abort (SIGABRT, several lines, a core file). The program runs in an
environment of its own, as `env -i PATH=/usr/bin:/bin ...` would start it.
"""

import os
import resource
import subprocess
import sys
import tempfile
import unittest

VELMORA = os.path.abspath(sys.argv[1])
del sys.argv[1]


def dead_display():
    n = next(n for n in range(90, 200) if not os.path.exists('/tmp/.X11-unix/X%d' % n)
             and not os.path.exists('/tmp/.X%d-lock' % n))
    return ':%d' % n


class StaleDisplay(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.TemporaryDirectory()
        self.dir = self.folder.name
        # A runtime folder with no compositor's socket in it.
        self.runtime = os.path.join(self.dir, 'runtime')
        os.mkdir(self.runtime, 0o700)

    def tearDown(self):
        self.folder.cleanup()

    def start(self, **settings):
        env = {'PATH': '/usr/bin:/bin'}
        env.update(settings)
        return subprocess.run(
            [VELMORA], env=env, cwd=self.dir, capture_output=True, timeout=120,
            preexec_fn=lambda: resource.setrlimit(resource.RLIMIT_CORE, (0, 0)))

    def test_one_line_naming_the_setting(self):
        display = dead_display()
        # The settings, and what the line names.
        cases = [
            ({'WAYLAND_DISPLAY': 'wayland-9'}, ['WAYLAND_DISPLAY=wayland-9', 'DISPLAY']),
            ({'WAYLAND_DISPLAY': 'wayland-9', 'XDG_RUNTIME_DIR': self.runtime},
             ['WAYLAND_DISPLAY=wayland-9', self.runtime + '/wayland-9']),
            ({'QT_QPA_PLATFORM': 'xcb'}, ['QT_QPA_PLATFORM=xcb', 'DISPLAY is unset']),
            ({'QT_QPA_PLATFORM': 'xcb', 'DISPLAY': display},
             ['QT_QPA_PLATFORM=xcb', 'DISPLAY=' + display]),
            ({'QT_QPA_PLATFORM': 'wayland', 'XDG_RUNTIME_DIR': self.runtime},
             ['QT_QPA_PLATFORM=wayland']),
            ({'QT_QPA_PLATFORM': 'bogus'}, ['QT_QPA_PLATFORM=bogus']),
            ({'QT_QPA_PLATFORM': 'bo\ngus'}, ['QT_QPA_PLATFORM=bo\\ngus']),
            ({'DISPLAY': display}, ['DISPLAY=' + display]),
        ]
        for settings, named in cases:
            with self.subTest(settings):
                done = self.start(**settings)
                self.assertEqual(done.returncode, 1, done.stderr)
                self.assertEqual(done.stdout, b'')
                line = done.stderr.decode('utf-8')
                self.assertTrue(line.endswith('\n'), line)
                self.assertEqual(line.count('\n'), 1, line)
                for text in named:
                    self.assertIn(text, line)
                self.assertIn('--export', line)
                self.assertEqual([f for f in os.listdir(self.dir) if f.startswith('core')], [])


if __name__ == '__main__':
    unittest.main()
