#!/usr/bin/env python3
"""The program started without arguments, as for its window.

    test_display.py VELMORA [unittest arguments]

Where no window can open, each stale or wrong display setting ends the
program with status 1 and one line on standard error that names the setting,
instead of the toolkit's abort (SIGABRT, several lines, a core file); the
program then runs in an environment of its own, as `env -i PATH=/usr/bin:/bin
...` would start it. Where the window opens, the signals that end the program
remove the temporary files of saves under way first, as the kernel's view of
the process shows.
"""

import os
import resource
import signal
import subprocess
import sys
import tempfile
import time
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

    def start(self, args=(), **settings):
        env = {'PATH': '/usr/bin:/bin'}
        env.update(settings)
        return subprocess.run(
            [VELMORA] + list(args), env=env, cwd=self.dir, capture_output=True, timeout=120,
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
            # Qt's own options are the window's: -platform before
            # QT_QPA_PLATFORM, -display before DISPLAY.
            ({'args': ['-platform', 'bogus'], 'QT_QPA_PLATFORM': 'offscreen'},
             ['-platform bogus']),
            ({'args': ['-style', 'fusion', '-platform', 'xcb', '-display', display,
                       '-qwindowgeometry', '300x200'], 'DISPLAY': ':0'},
             ['-platform xcb', '-display ' + display]),
        ]
        # Platforms that draw on the machine's own screen, where it has none
        # (Qt aborts, crashes or waits for ever there).
        if not os.path.exists('/dev/fb0') and not os.path.exists('/dev/dri'):
            cases += [({'QT_QPA_PLATFORM': name}, ['QT_QPA_PLATFORM=' + name, '/dev/fb0'])
                      for name in ('eglfs', 'linuxfb', 'minimalegl', 'vkkhrdisplay')]
        cases.append(({'QT_QPA_PLATFORM': 'linuxfb:fb=/nonexistent/fb7'},
                      ['QT_QPA_PLATFORM=linuxfb:fb=/nonexistent/fb7', '/nonexistent/fb7']))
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


def signal_masks(pid):
    """The caught and the ignored signals of a process, as sets."""
    masks = {}
    with open('/proc/%d/status' % pid) as f:
        for line in f:
            key, _, value = line.partition(':')
            if key in ('SigCgt', 'SigIgn'):
                bits = int(value, 16)
                masks[key] = {s for s in range(1, 65) if bits & (1 << (s - 1))}
    return masks['SigCgt'], masks['SigIgn']


class WindowSignals(unittest.TestCase):
    # The signals whose default action ends the program (some of them).
    ENDING = {signal.SIGINT, signal.SIGTERM, signal.SIGHUP, signal.SIGQUIT, signal.SIGPIPE,
              signal.SIGALRM, signal.SIGXCPU, signal.SIGXFSZ, signal.SIGUSR1, signal.SIGUSR2,
              signal.SIGVTALRM, signal.SIGPROF, signal.SIGABRT, signal.SIGRTMIN,
              signal.SIGRTMAX}

    def test_ending_signals_are_taken_over(self):
        # Started with SIGHUP and SIGPIPE ignored (nohup, a parent that
        # ignores SIGPIPE) or not: the others, and those where they were not
        # ignored, are caught (a file size limit then makes a write fail, see
        # tst_savefile); SIGTERM still ends the program.
        env = dict(os.environ, QT_QPA_PLATFORM='offscreen')
        for ignored in (set(), {signal.SIGHUP, signal.SIGPIPE}):
            with self.subTest(ignored=sorted(ignored)):
                def start():
                    resource.setrlimit(resource.RLIMIT_CORE, (0, 0))
                    for s in ignored:
                        signal.signal(s, signal.SIG_IGN)
                caught = self.ENDING - ignored
                process = subprocess.Popen([VELMORA], env=env, stdout=subprocess.DEVNULL,
                                           stderr=subprocess.DEVNULL, preexec_fn=start)
                try:
                    # The program takes them over before its window starts;
                    # wait for that (a deadline only for a program that never
                    # does).
                    deadline = time.monotonic() + 60
                    while (process.poll() is None and time.monotonic() < deadline
                           and not caught <= signal_masks(process.pid)[0]):
                        time.sleep(0.01)
                    self.assertIsNone(process.poll(), 'the program ended')
                    handled, ignoring = signal_masks(process.pid)
                    self.assertEqual(self.ENDING & handled, caught)
                    self.assertEqual(self.ENDING & ignoring, ignored)
                    process.send_signal(signal.SIGTERM)
                    self.assertEqual(process.wait(timeout=60), -signal.SIGTERM)
                finally:
                    if process.poll() is None:
                        process.kill()
                        process.wait()


if __name__ == '__main__':
    unittest.main()
