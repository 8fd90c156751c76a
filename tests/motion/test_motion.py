#!/usr/bin/env python3
"""The command line's animations, run as a user runs them.

    test_motion.py VELMORA [GROUP]

Every frame is checked against a still picture of the same view written by
the same program (--export x.bmp --view N,K@Z --size WxH), whose pixels the
command-line tests check against exact binomials; the views of a sweep are
worked out here from the rules --help gives. GIF files are decoded by the
tests' own reader (tests/animation/gif.py) and compared pixel for pixel; MP4
and WebM files are measured by ffprobe and decoded by ffmpeg, their first,
middle and last frames within 35 dB PSNR of the stills. BMP files are read
here by hand.
"""
import math
import os
import re
import resource
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import unittest
from fractions import Fraction

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'animation'))
import gif  # noqa: E402
from video import decode, probe, psnr  # noqa: E402

VELMORA = os.path.abspath(sys.argv.pop(1))
BLACK_ON_WHITE = ['--foreground', '000000', '--background', 'FFFFFF']


def run(args):
    return subprocess.run([VELMORA] + args, capture_output=True, text=True, timeout=600)


def read_bmp(path):
    """Rows of (r, g, b), top row first: 1-, 4- and 8-bit with a colour
    table, 24- and 32-bit without compression."""
    with open(path, 'rb') as f:
        data = f.read()
    assert data[:2] == b'BM'
    offset, header = struct.unpack_from('<II', data, 10)
    width, height, _, bits, compression = struct.unpack_from('<iiHHI', data, 18)
    assert compression == 0 and bits in (1, 4, 8, 24, 32), (bits, compression)
    used = struct.unpack_from('<I', data, 46)[0]
    table = []
    if bits <= 8:
        at = 14 + header
        for i in range(used or 1 << bits):
            b, g, r = data[at + 4 * i:at + 4 * i + 3]
            table.append((r, g, b))
    stride = (width * bits + 31) // 32 * 4
    rows = []
    for y in range(abs(height)):
        line = data[offset + y * stride:offset + (y + 1) * stride]
        if bits <= 8:
            per_byte = 8 // bits
            mask = (1 << bits) - 1
            row = [table[line[x // per_byte] >> (8 - bits * (x % per_byte + 1)) & mask]
                   for x in range(width)]
        else:
            size = bits // 8
            row = [tuple(line[x * size:x * size + 3][::-1]) for x in range(width)]
        rows.append(row)
    return rows[::-1] if height > 0 else rows


def fitted_view(size, rows):
    """--view for rows 0 .. rows - 1 fitted to a picture of `size` as the
    starting view and --rows-follow fit them: the most whole pixels per cell
    (at most 128), or the fewest whole cells per pixel, that show them;
    columns -rows/2 .. rows/2 centred across, row 0 at the top."""
    w, h = size
    side = min(w, h)
    p, q = (min(side // rows, 128), 1) if side >= rows else (1, -(-rows // side))

    def first_pixel(c):  # the first pixel whose centre lies in column c or after
        return -((q - 2 * p * c) // (2 * q))
    half = rows // 2
    total = first_pixel(-half) + first_pixel(half)
    left = int(total / 2) - w // 2  # halved towards zero
    x = Fraction((2 * left + w) * q, 2 * p)
    y = Fraction(h * q, 2 * p)
    n = y - Fraction(1, 2)
    k = x - Fraction(1, 2) + (math.floor(n) + 1) // 2
    return '%s,%s@%s' % (n, k, Fraction(p, q))


class Folder(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.addCleanup(self.tmp.cleanup)
        self.dir = self.tmp.name

    def path(self, name):
        return os.path.join(self.dir, name)

    def animate(self, name, *options):
        target = self.path(name)
        done = run(['--export', target, '--quiet'] + list(options))
        self.assertEqual((done.returncode, done.stderr), (0, ''), options)
        return target

    def still(self, modulus, view, size, *options):
        """The still picture of a view, as rows of (r, g, b)."""
        target = self.path('still.bmp')
        done = run(['--export', target, '--modulus', str(modulus), '--view', view,
                    '--size', '%dx%d' % size] + list(options))
        self.assertEqual((done.returncode, done.stderr), (0, ''), (modulus, view))
        pixels = read_bmp(target)
        os.remove(target)
        return pixels

    def gif_frames(self, path):
        with open(path, 'rb') as f:
            return gif.read(f.read())

    def shown_frames(self, path, fps):
        """The frames of a GIF as they are shown at fps, one per period: a
        frame that repeats the one before is stored once, with a longer delay."""
        period = 100 // fps
        frames = []
        for pixels, delay in self.gif_frames(path).frames:
            self.assertEqual(delay % period, 0, 'a delay of %d' % delay)
            frames += [pixels] * (delay // period)
        return frames

    def assertSame(self, got, want, what):
        self.assertEqual((len(got[0]), len(got)), (len(want[0]), len(want)), what)
        for y, (g, w) in enumerate(zip(got, want)):
            if g != w:
                x = next(i for i in range(len(g)) if g[i] != w[i])
                self.fail('%s: pixel (%d, %d) is %r, not %r' % (what, x, y, g[x], w[x]))


class Video(Folder):
    def check(self, path, codec, size, fps, stills):
        """`stills`: frame index -> the still it must look like."""
        stream, fmt = probe(path)
        frames = max(stills) + 1
        self.assertEqual(stream['codec_name'], codec)
        self.assertEqual((stream['width'], stream['height']), size)
        self.assertEqual(int(stream['nb_read_frames']), frames)
        self.assertAlmostEqual(float(fmt['duration']), frames / fps, delta=0.002)
        decoded = decode(path, size)
        self.assertEqual(len(decoded), frames)
        for i, still in stills.items():
            self.assertGreater(psnr(decoded[i], still), 35, 'frame %d' % i)


# ---------------------------------------------------------------- sweeps

class Sweeps(Video):
    def test_gif_frames_are_the_stills(self):
        # (options, size, frames per modulus, the moduli, their views)
        size = (64, 48)
        view = '60,30@2'
        cases = [
            # Primes among 5..12 in residue colours, a view kept; 100 ms at
            # 10 frames per second is one frame each.
            (['--moduli', '5..12', '--select', 'primes', '--view', view, '--mode', 'residues',
              '--frame-time', '100', '--fps', '10'], 1, [5, 7, 11], lambda m: view,
             ['--mode', 'residues']),
            # Rows 0 .. m - 1 fitted at each step, two frames a modulus
            # (200 ms at 10 per second), square-free moduli, an outside colour.
            (['--moduli', '8..12', '--select', 'square-free', '--rows-follow', '1',
              '--frame-time', '200', '--fps', '10', '--outside', '808080'], 2, [10, 11],
             lambda m: fitted_view(size, m), ['--outside', '808080']),
            # Rows 0 .. m^2 - 1, prime powers, valuation colours, supersampled.
            (['--moduli', '7..9', '--select', 'prime-powers', '--rows-follow', '2',
              '--frame-time', '40', '--fps', '50', '--mode', 'valuation', '--supersample', '3'],
             2, [7, 8, 9], lambda m: fitted_view(size, m * m),
             ['--mode', 'valuation', '--supersample', '3']),
            # The starting view (rows 0 to 255 fitted), composites.
            (['--moduli', '14..16', '--select', 'composites', '--fps', '20',
              '--frame-time', '50'], 1, [14, 15, 16], lambda m: fitted_view(size, 256), []),
        ]
        for i, (options, per, moduli, view_of, still_options) in enumerate(cases):
            with self.subTest(options=options):
                path = self.animate('sweep%d.gif' % i, '--animate', 'sweep', '--no-label',
                                    '--size', '%dx%d' % size, *options)
                fps = int(options[options.index('--fps') + 1])
                frames = self.shown_frames(path, fps)
                self.assertEqual(len(frames), per * len(moduli))
                for j, m in enumerate(moduli):
                    want = self.still(m, view_of(m), size, *still_options)
                    for f in range(j * per, (j + 1) * per):
                        self.assertSame(frames[f], want, 'frame %d (mod %d)' % (f, m))

    def test_label(self):
        # The modulus in the top left corner, on its dark grey box; the rest
        # of the frame is the still.
        size = (160, 120)
        path = self.animate('label.gif', '--animate', 'sweep', '--moduli', '6..7',
                            '--size', '160x120', '--fps', '10', '--frame-time', '100')
        frames = self.gif_frames(path).frames
        self.assertEqual(len(frames), 2)
        for (pixels, _), m in zip(frames, [6, 7]):
            want = self.still(m, fitted_view(size, 256), size)
            outside = [[c if x >= 80 or y >= 60 else None for x, c in enumerate(row)]
                       for y, row in enumerate(pixels)]
            expected = [[c if x >= 80 or y >= 60 else None for x, c in enumerate(row)]
                        for y, row in enumerate(want)]
            self.assertSame(outside, expected, 'mod %d outside the label' % m)
            corner = {c for row in pixels[:60] for c in row[:80]}
            self.assertIn((0x20, 0x20, 0x20), corner)
            self.assertIn((255, 255, 255), corner)
        self.assertNotEqual(frames[0][0][:60], frames[1][0][:60])

    def test_mp4_and_webm(self):
        # Black and white, whose one-pixel detail survives 4:2:0 colour. An
        # odd size is rounded down to even numbers; 150 ms at 20 frames per
        # second is 3 frames a modulus.
        for name, codec in [('sweep.mp4', 'h264'), ('sweep.webm', 'vp9')]:
            with self.subTest(name):
                path = self.animate(name, '--animate', 'sweep', '--moduli', '2..6', '--no-label',
                                    '--size', '161x121', '--fps', '20', '--frame-time', '150',
                                    '--view', '40,20@3/2', *BLACK_ON_WHITE)
                stills = {i: self.still(m, '40,20@3/2', (160, 120))
                          for i, m in [(0, 2), (7, 4), (14, 6)]}
                self.check(path, codec, (160, 120), 20, stills)

    def test_chroma(self):
        # Residue colours in cells of 3 pixels, which 4:2:0 smears (each 2x2
        # block of pixels shares one colour) and 4:4:4 keeps: every frame at
        # least 45 dB from its still. 4:2:0 is the default of both formats.
        # Two frames a modulus at one frame per second, so that each modulus
        # starts on a key frame (one every two seconds): VP9's real-time mode
        # codes a frame that changes all over as a poor copy of the one
        # before, in any chroma, and only the colours are measured here.
        size = (320, 180)
        view = '40,20@3'
        options = ['--animate', 'sweep', '--moduli', '5..9', '--no-label', '--size', '320x180',
                   '--fps', '1', '--frame-time', '2000', '--view', view, '--mode', 'residues']
        stills = {}
        for i, m in enumerate(range(5, 10)):
            stills[2 * i] = stills[2 * i + 1] = self.still(m, view, size, '--mode', 'residues')
        # (file, --chroma, codec, pixel format, profile)
        cases = [
            ('full.mp4', ['--chroma', '444'], 'h264', 'yuv444p', 'High 4:4:4 Predictive'),
            ('full.webm', ['--chroma', '444'], 'vp9', 'yuv444p', 'Profile 1'),
            ('default.mp4', [], 'h264', 'yuv420p', 'High'),
            ('default.webm', [], 'vp9', 'yuv420p', 'Profile 0'),
            ('half.mp4', ['--chroma', '420'], 'h264', 'yuv420p', 'High'),
            ('half.webm', ['--chroma', '420'], 'vp9', 'yuv420p', 'Profile 0'),
        ]
        for name, chroma, codec, pix_fmt, profile in cases:
            with self.subTest(name):
                path = self.animate(name, *options, *chroma)
                stream, _ = probe(path)
                self.assertEqual((stream['codec_name'], stream['pix_fmt'], stream['profile']),
                                 (codec, pix_fmt, profile))
                self.assertEqual(int(stream['nb_read_frames']), len(stills))
                for key in ('color_space', 'color_transfer', 'color_primaries'):
                    self.assertEqual(stream.get(key), 'bt709', key)
                self.assertEqual(stream.get('color_range'), 'tv')
                decoded = decode(path, size)
                worst = min(psnr(decoded[i], still) for i, still in stills.items())
                if pix_fmt == 'yuv444p':
                    self.assertGreaterEqual(worst, 45)
                else:
                    self.assertLess(worst, 30)  # the fringes that 4:4:4 takes away


# ---------------------------------------------------------------- flights

class Flights(Video):
    def test_gif_flight(self):
        # The first and last frames are the two views exactly; the frames
        # between differ from both; 0.5 s at 20 per second is 10 frames.
        size = (80, 60)
        path = self.animate('flight.gif', '--animate', 'flight', '--modulus', '3',
                            '--from', '100,50@2', '--to', '1000000000,400000000@1/4',
                            '--seconds', '0.5', '--fps', '20', '--size', '80x60',
                            '--mode', 'residues')
        frames = self.shown_frames(path, 20)
        self.assertEqual(len(frames), 10)
        self.assertSame(frames[0], self.still(3, '100,50@2', size, '--mode', 'residues'),
                        'first frame')
        self.assertSame(frames[-1], self.still(3, '1000000000,400000000@1/4', size, '--mode',
                                               'residues'), 'last frame')
        self.assertNotIn(frames[5], (frames[0], frames[-1]))

    def test_mp4_from_the_start_to_deep_rows(self):
        # From the starting view (rows 0 to 255 fitted) to row 10^18 - 100;
        # 1.5 s at 24 per second is 36 frames.
        size = (160, 120)
        deep = '999999999999999900,499999999999999950@2'
        path = self.animate('flight.mp4', '--animate', 'flight', '--modulus', '2', '--to', deep,
                            '--seconds', '1.5', '--fps', '24', '--size', '160x120',
                            *BLACK_ON_WHITE)
        self.check(path, 'h264', size, 24, {0: self.still(2, fitted_view(size, 256), size),
                                            35: self.still(2, deep, size)})
        # The middle of a flight between far views is zoomed far out: no
        # longer the first view.
        middle = decode(path, size)[18]
        self.assertLess(psnr(middle, self.still(2, fitted_view(size, 256), size)), 20)

    def test_webm_flight(self):
        size = (96, 64)
        path = self.animate('flight.webm', '--animate', 'flight', '--modulus', '4',
                            '--from', '10,5@4', '--to', '300,100@1', '--seconds', '0.4',
                            '--fps', '10', '--size', '96x64', *BLACK_ON_WHITE)
        self.check(path, 'vp9', size, 10, {0: self.still(4, '10,5@4', size),
                                           3: self.still(4, '300,100@1', size)})


# ---------------------------------------------------------------- bad input

class BadInput(Folder):
    OUT = '{out}'
    SWEEP = ['--export', OUT, '--animate', 'sweep', '--moduli', '2..9']
    FLIGHT = ['--export', OUT, '--animate', 'flight', '--modulus', '2', '--to', '5,2@3',
              '--seconds', '1']
    # (options, the option the message must name)
    CASES = [
        (['--export', OUT, '--animate', 'spin', '--moduli', '2..9'], '--animate'),
        (['--export', OUT, '--animate', 'sweep'], '--moduli'),
        (SWEEP[:-1] + ['1..9'], '--moduli'),
        (SWEEP[:-1] + ['9..2'], '--moduli'),
        (SWEEP[:-1] + ['2..1000001'], '--moduli'),
        (SWEEP[:-1] + ['2-9'], '--moduli'),
        (SWEEP + ['--select', 'odd'], '--select'),
        (SWEEP[:-1] + ['24..28', '--select', 'primes'], '--select'),
        (SWEEP + ['--frame-time', '15'], '--frame-time'),
        (SWEEP + ['--frame-time', '5001'], '--frame-time'),
        (SWEEP + ['--frame-time', '0.5'], '--frame-time'),
        (SWEEP + ['--rows-follow', '4'], '--rows-follow'),
        (SWEEP + ['--rows-follow', '0'], '--rows-follow'),
        (SWEEP + ['--rows-follow', '2', '--view', '5,2@3'], '--rows-follow'),
        (SWEEP + ['--view', '5;2@3'], '--view'),
        (SWEEP + ['--modulus', '7'], '--modulus'),
        (SWEEP + ['--to', '5,2'], '--to'),
        (SWEEP + ['--seconds', '2'], '--seconds'),
        (SWEEP + ['--rows', '0..9'], '--rows'),
        (SWEEP + ['--cell', '2'], '--cell'),
        (SWEEP + ['--size', '3842x100'], '--size'),
        (['--export', '{dir}/x.gif'] + SWEEP[2:] + ['--size', '3841x100'], '--size'),
        (SWEEP + ['--size', '640x2162'], '--size'),
        (SWEEP + ['--fps', '0'], '--fps'),
        (SWEEP + ['--fps', '121'], '--fps'),
        (SWEEP + ['--chroma', '422'], '--chroma'),
        (SWEEP + ['--chroma', '4:4:4'], '--chroma'),
        (['--export', '{dir}/x.gif'] + SWEEP[2:] + ['--chroma', '444'], '--chroma'),
        (['--export', '{dir}/x.png', '--modulus', '7', '--rows', '0..9', '--chroma', '444'],
         '--chroma'),
        (['--export', '{dir}/x.gif'] + SWEEP[2:] + ['--fps', '30'], '--fps'),
        (['--export', '{dir}/x.png'] + SWEEP[2:], '--export'),
        (['--export', '{dir}/x.mp4'] + SWEEP[2:] + ['--size', '1x1'], '--size'),
        (SWEEP + ['--prime', '3'], '--prime'),
        (SWEEP + ['--quiet', '--progress'], '--quiet'),
        (FLIGHT[:4] + FLIGHT[6:], '--modulus'),
        (FLIGHT[:6] + FLIGHT[8:], '--to'),
        (FLIGHT[:8], '--seconds'),
        (FLIGHT[:-1] + ['0'], '--seconds'),
        (FLIGHT[:-1] + ['600.001'], '--seconds'),
        (FLIGHT[:-1] + ['1.2345'], '--seconds'),
        (FLIGHT[:-1] + ['1.'], '--seconds'),
        (FLIGHT[:-1] + ['-1'], '--seconds'),
        (FLIGHT + ['--from', '5,2@0'], '--from'),
        (FLIGHT[:-3] + ['5,2@70000', '--seconds', '1'], '--to'),
        (FLIGHT + ['--view', '5,2'], '--view'),
        (FLIGHT + ['--no-label'], '--no-label'),
        (FLIGHT + ['--moduli', '2..5'], '--moduli'),
        (FLIGHT + ['--select', 'primes'], '--select'),
        (FLIGHT + ['--multiple', '2'], '--multiple'),
        (['--export', OUT, '--modulus', '7', '--rows', '0..9', '--moduli', '2..5'], '--moduli'),
        (['--export', OUT, '--modulus', '7', '--rows', '0..9', '--fps', '10'], '--fps'),
        (['--export', OUT, '--modulus', '7', '--rows', '0..9', '--no-label'], '--no-label'),
        (['--export', OUT, '--modulus', '7', '--view', '5,2', '--size', '9x9', '--to', '5,2'],
         '--to'),
    ]

    def test_help(self):
        done = run(['--help'])
        self.assertEqual((done.returncode, done.stderr), (0, ''))
        for word in ['--animate sweep', '--animate flight', '--moduli', '--select',
                     'prime-powers', 'square-free', '--frame-time', '16 to 5000',
                     '--rows-follow', '--no-label', '--from', '--to', '--seconds', '--fps',
                     '3840x2160', '.mp4', '.webm', '.gif', 'veryfast', 'CRF 18', 'palettegen',
                     'without dithering', '10, 20, 25 or 50', '--chroma 444|420',
                     'High 4:4:4 Predictive', 'VP9 profile 1', 'fewer players']:
            self.assertIn(word, done.stdout)
        self.assertLessEqual(max(len(line) for line in done.stdout.splitlines()), 80)

    def test_refused(self):
        for options, option in self.CASES:
            with self.subTest(options=options):
                out = self.path('out.mp4')
                args = [a.replace('{out}', out).replace('{dir}', self.dir) for a in options]
                done = run(args)
                self.assertEqual(done.returncode, 2, done.stderr)
                self.assertEqual(done.stdout, '')
                self.assertEqual(done.stderr.count('\n'), 1, done.stderr)
                self.assertTrue(done.stderr.startswith(option), done.stderr)
                written = os.listdir(self.dir)
                for name in written:
                    os.remove(self.path(name))
                self.assertEqual(written, [])


# ---------------------------------------------------------------- interrupted

class Interrupted(Folder):
    def test_ctrl_c_leaves_no_file(self):
        # A long flight, interrupted once it is writing (the first frame's
        # progress reported): the program ends as SIGINT ends it, an existing
        # file stays as it was and no temporary file is left.
        for name in ('long.mp4', 'long.gif'):
            with self.subTest(name):
                target = self.path(name)
                with open(target, 'wb') as f:
                    f.write(b'old')
                fps = '30' if name.endswith('mp4') else '25'
                process = subprocess.Popen(
                    [VELMORA, '--export', target, '--progress', '--animate', 'flight',
                     '--modulus', '999', '--mode', 'residues', '--to',
                     '999999999999999000,400000000000000000@1/3', '--seconds', '600',
                     '--fps', fps, '--size', '1280x720'],
                    stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                    preexec_fn=lambda: resource.setrlimit(resource.RLIMIT_CORE, (0, 0)))
                seen = b''
                while not re.search(rb'\d+ %', seen):
                    chunk = os.read(process.stderr.fileno(), 4096)
                    if not chunk:
                        self.fail('the animation ended before it was written: %r' % seen)
                    seen += chunk
                process.send_signal(signal.SIGINT)
                process.stderr.close()
                self.assertEqual(process.wait(), -signal.SIGINT)
                self.assertEqual(os.listdir(self.dir), [name])
                with open(target, 'rb') as f:
                    self.assertEqual(f.read(), b'old')
                os.remove(target)


class Module(Folder):
    """The video writer is a module of its own, loaded when an animation is
    first written, so the program starts without FFmpeg's libraries."""

    def needed(self, path):
        dynamic = subprocess.run(['readelf', '-d', path], capture_output=True, text=True,
                                 check=True).stdout
        return re.findall(r'\(NEEDED\)\s+Shared library: \[(.*?)\]', dynamic)

    def test_program_starts_without_ffmpeg(self):
        needed = self.needed(VELMORA)
        self.assertIn('libQt6Gui.so.6', needed)
        self.assertEqual([n for n in needed if n.startswith(('libav', 'libsw'))], [])
        self.assertIn('libavcodec.so', ' '.join(self.needed(os.environ['VELMORA_VIDEO_MODULE'])))

    def test_installed_layout(self):
        # The program beside its module as installed (bin/ and lib/velmora/)
        # writes the same file as the program in its build folder; without
        # the module it says why on one line and leaves nothing behind.
        options = ['--animate', 'sweep', '--moduli', '2..7', '--size', '48x40', '--fps', '10',
                   '--mode', 'residues']
        built = self.animate('built.gif', *options)
        os.makedirs(self.path('usr/bin'))
        os.makedirs(self.path('usr/lib/velmora'))
        program = self.path('usr/bin/Velmora')
        shutil.copy(VELMORA, program)
        module = self.path('usr/lib/velmora/velmora-video.so')
        shutil.copy(os.environ['VELMORA_VIDEO_MODULE'], module)
        os.makedirs(self.path('out'))
        target = self.path('out/installed.gif')
        done = subprocess.run([program, '--export', target, '--quiet'] + options,
                              capture_output=True, text=True, timeout=600)
        self.assertEqual((done.returncode, done.stderr), (0, ''))
        with open(built, 'rb') as a, open(target, 'rb') as b:
            self.assertEqual(a.read(), b.read())

        os.remove(target)
        os.remove(module)
        for name in ('missing.gif', 'missing.mp4'):
            target = self.path('out/' + name)
            done = subprocess.run([program, '--export', target, '--quiet'] + options,
                                  capture_output=True, text=True, timeout=600)
            self.assertEqual(done.returncode, 1, done.stderr)
            self.assertEqual(len(done.stderr.splitlines()), 1, done.stderr)
            self.assertIn(target, done.stderr)
            self.assertIn('video writer cannot be loaded', done.stderr)
            self.assertEqual(os.listdir(self.path('out')), [])
        # Stills need no module.
        done = subprocess.run([program, '--export', self.path('out/still.png'), '--modulus', '3',
                               '--rows', '0..15'],
                              capture_output=True, text=True, timeout=600)
        self.assertEqual((done.returncode, done.stderr), (0, ''))


if __name__ == '__main__':
    groups = [g for g in sys.argv[1:] if not g.startswith('-')]
    sys.argv[1:] = [a for a in sys.argv[1:] if a.startswith('-')]
    suite = unittest.TestSuite()
    loader = unittest.defaultTestLoader
    for group in groups or ('Sweeps', 'Flights', 'BadInput', 'Interrupted', 'Module'):
        suite.addTests(loader.loadTestsFromTestCase(globals()[group]))
    result = unittest.TextTestRunner(verbosity=2).run(suite)
    sys.exit(0 if result.wasSuccessful() else 1)
