#!/usr/bin/env python3
"""What the desktop needs from the Debian package and the desktop entry.

    test_desktop_integration.py BUILD_DIR
"""
import os
import subprocess
import sys
import tempfile
import unittest

BUILD = os.path.abspath(sys.argv.pop(1)) if len(sys.argv) > 1 else os.getcwd()
SOURCE = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def relations(field):
    """A Depends-style field as a list of alternatives, each a list of names."""
    return [[alt.strip().split(' ')[0] for alt in group.split('|')]
            for group in field.split(',') if group.strip()]


class Package(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.TemporaryDirectory()
        subprocess.run(['cpack', '-G', 'DEB', '-B', cls.tmp.name], cwd=BUILD, check=True,
                       capture_output=True)
        deb = next(f for f in os.listdir(cls.tmp.name) if f.endswith('.deb'))
        control = subprocess.run(['dpkg-deb', '-f', os.path.join(cls.tmp.name, deb)],
                                 check=True, capture_output=True, text=True).stdout
        cls.fields = {}
        for line in control.splitlines():
            if line and not line.startswith(' '):
                key, _, value = line.partition(':')
                cls.fields[key] = value.strip()

    @classmethod
    def tearDownClass(cls):
        cls.tmp.cleanup()

    def test_depends_on_the_layout_font(self):
        # Liberation Sans has the metrics of Arial, which the window is laid out for.
        groups = relations(self.fields['Depends'])
        self.assertIn('fonts-liberation2', [alt for group in groups for alt in group])
        self.assertIn('qt6-qpa-plugins', [group[0] for group in groups])

    def test_recommends_wayland_plugin(self):
        self.assertIn(['qt6-wayland'], relations(self.fields.get('Recommends', '')))


class DesktopEntry(unittest.TestCase):
    def test_startup_window_class(self):
        # The X11 window class is the application name, Velmora; on Wayland the
        # app id is the entry's own name, which the program sets.
        with open(os.path.join(SOURCE, 'packaging', 'org.velmora.Velmora.desktop')) as f:
            fields = dict(line.rstrip('\n').split('=', 1) for line in f if '=' in line)
        self.assertEqual(fields.get('StartupWMClass'), 'Velmora')


if __name__ == '__main__':
    unittest.main(verbosity=2)
