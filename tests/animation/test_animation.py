#!/usr/bin/env python3
"""Animation files made from frames this test draws itself, checked on their
own: GIF decoded by the tests' GIF reader (gif.py) and compared pixel for
pixel, MP4 and WebM measured by ffprobe and decoded by ffmpeg.

    test_animation.py ANIMATION_TOOL [GROUP]

GROUP is Gif, Video or Module (all when left out). Module needs
VELMORA_OTHER_VIDEO_MODULE: a video module of another identity.
"""
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import gif  # noqa: E402
from video import decode, probe, psnr  # noqa: E402

TOOL = os.path.abspath(sys.argv.pop(1))


def frame(width, height, colour):
    """A frame as rows of (r, g, b) from colour(x, y)."""
    return [[colour(x, y) for x in range(width)] for y in range(height)]


def raw(frames):
    return b''.join(bytes(c for pixel in row for c in pixel) for f in frames for row in f)


def sierpinski(width, height, shift, ink, paper):
    """Cell (n, k) of the triangle mod 2 is odd where k & (n - k) == 0."""
    def colour(x, y):
        n, k = y + shift, x
        return ink if k <= n and (k & (n - k)) == 0 else paper
    return frame(width, height, colour)


def stripes(width, height, colours, offset):
    """Diagonal stripes of the given colours, one colour per 3 pixels."""
    return frame(width, height, lambda x, y: colours[((x + 2 * y + offset) // 3) % len(colours)])


def blocks(width, height, colours, offset):
    """2x2 blocks of the given colours in turn, shifted by offset."""
    return frame(width, height,
                 lambda x, y: colours[(x // 2 + offset + y // 2 * (width // 2)) % len(colours)])


def distinct(n, seed):
    """n different colours."""
    return [((i * 37 + seed) % 256, (i * 91 + 7 * seed) % 256, (i // 256 * 97 + i * 13 + seed) % 256)
            for i in range(n)]


class Files(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.addCleanup(self.tmp.cleanup)

    def write(self, name, fps, size, frames, chroma=()):
        """The animation of frames written to a new file; its path."""
        source = os.path.join(self.tmp.name, name + '.rgb')
        with open(source, 'wb') as f:
            f.write(raw(frames))
        out = os.path.join(self.tmp.name, name)
        done = subprocess.run([TOOL, out, str(fps), '%dx%d' % size, source, *chroma],
                              capture_output=True, text=True)
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertEqual(done.stderr, '')
        return out


class Gif(Files):
    def decode(self, path):
        with open(path, 'rb') as f:
            return gif.read(f.read())

    def test_frames_are_exact(self):
        """Frames of up to 256 colours come back exactly, however their
        palettes change: the same colours throughout (only changes stored),
        new colours in every frame, and back to the first frame's colours
        after frames with palettes of their own."""
        w, h = 64, 48
        black, white = (0, 0, 0), (255, 255, 255)
        cases = {
            'two colours': [sierpinski(w, h, s, black, white) for s in (0, 1, 1, 5, 40)],
            'new colours': [blocks(w, h, distinct(n, n), n) for n in (2, 3, 17, 255, 256)],
            'back to the first palette': [
                sierpinski(w, h, 0, black, white),
                sierpinski(w, h, 1, black, white),
                stripes(w, h, [white, black, (200, 0, 0)], 0),
                sierpinski(w, h, 2, black, white),
                sierpinski(w, h, 3, black, white),
                sierpinski(w, h, 3, white, black),
            ],
        }
        for name, frames in cases.items():
            with self.subTest(name):
                decoded = self.decode(self.write('exact.gif', 25, (w, h), frames))
                self.assertEqual((decoded.width, decoded.height), (w, h))
                self.assertEqual(decoded.loop, 0)
                # A frame that repeats the one before lengthens its delay.
                shown = [pixels for pixels, delay in decoded.frames for _ in range(delay // 4)]
                self.assertEqual(sum(delay for _, delay in decoded.frames), 4 * len(frames))
                self.assertEqual(len(shown), len(frames))
                for i, pixels in enumerate(shown):
                    self.assertEqual(pixels, frames[i], 'frame %d' % i)

    def test_repeats_are_stored_once(self):
        """A frame that repeats the one before is not stored again, whatever
        its palette: the frame before is shown for longer, the last one too."""
        w, h = 32, 16
        one, two, three = (blocks(w, h, distinct(n, n), n) for n in (3, 17, 200))
        cases = {
            'palettes of their own': ([one, one, two, two, two, three, three],
                                      [one, two, three], [8, 12, 8]),
            'no change at all': ([one] * 5, [one], [20]),
            'changes only': ([one, two, one, one], [one, two, one], [4, 4, 8]),
        }
        for name, (frames, stored, delays) in cases.items():
            with self.subTest(name):
                decoded = self.decode(self.write('repeats.gif', 25, (w, h), frames))
                self.assertEqual([p for p, _ in decoded.frames], stored)
                self.assertEqual([d for _, d in decoded.frames], delays)

    def test_delays(self):
        """GIF counts delays in hundredths: every frame, the last too."""
        frames = [stripes(8, 4, distinct(3, i), i) for i in range(3)]
        for fps, delay in ((10, 10), (20, 5), (25, 4), (50, 2)):
            with self.subTest(fps=fps):
                decoded = self.decode(self.write('delay.gif', fps, (8, 4), frames))
                self.assertEqual([d for _, d in decoded.frames], [delay] * 3)
                self.assertEqual([p for p, _ in decoded.frames], frames)

    def test_many_colours_are_reduced(self):
        """A frame of more than 256 colours becomes one of at most 256 close
        to it; the exact frames around it stay exact."""
        w, h = 64, 48
        gradient = frame(w, h, lambda x, y: (4 * x, 5 * y, 128))
        self.assertGreater(len({p for row in gradient for p in row}), 256)
        exact = stripes(w, h, distinct(5, 1), 0)
        frames = [exact, gradient, exact]
        decoded = self.decode(self.write('reduced.gif', 10, (w, h), frames))
        self.assertEqual(decoded.frames[0][0], exact)
        self.assertEqual(decoded.frames[2][0], exact)
        reduced = decoded.frames[1][0]
        self.assertLessEqual(len({p for row in reduced for p in row}), 256)
        self.assertGreater(psnr(reduced, gradient), 30)


class Video(Files):
    def check(self, name, codec, fps, asked, frames):
        size = (len(frames[0][0]), len(frames[0]))
        path = self.write(name, fps, asked, frames)
        stream, fmt = probe(path)
        self.assertEqual(stream['codec_name'], codec)
        self.assertEqual((stream['width'], stream['height']), size)
        self.assertEqual(stream['pix_fmt'], 'yuv420p')
        self.assertEqual(int(stream['nb_read_frames']), len(frames))
        self.assertAlmostEqual(float(fmt['duration']), len(frames) / fps, delta=0.002)
        for key in ('color_space', 'color_transfer', 'color_primaries'):
            self.assertEqual(stream.get(key), 'bt709', key)
        self.assertEqual(stream.get('color_range'), 'tv')

        decoded = decode(path, size)
        self.assertEqual(len(decoded), len(frames))
        for i in (0, len(frames) // 2, len(frames) - 1):
            self.assertGreater(psnr(decoded[i], frames[i]), 35, 'frame %d' % i)
        return path

    def frames(self, w, h, count):
        """Colour blocks that move and a grey-scale triangle mod 2 that
        scrolls: the first, middle and last frames all differ."""
        colours = [(230, 40, 40), (40, 200, 60), (40, 60, 220), (250, 220, 40), (20, 20, 20)]
        out = []
        for i in range(count):
            tri = sierpinski(w, h, 3 * i, (0, 0, 0), (255, 255, 255))
            out.append([[tri[y][x] if x < w // 2 else
                         colours[((x + 4 * i) // 16 + (y // 16)) % len(colours)]
                         for x in range(w)] for y in range(h)])
        self.assertLess(psnr(out[0], out[count // 2]), 20)
        self.assertLess(psnr(out[count // 2], out[-1]), 20)
        return out

    def test_mp4(self):
        """H.264, sizes rounded down to even numbers, the index (moov) before
        the pictures (mdat) so that the file plays while it downloads."""
        path = self.check('out.mp4', 'h264', 30, (321, 241), self.frames(320, 240, 45))
        with open(path, 'rb') as f:
            data = f.read()
        boxes, at = [], 0
        while at < len(data):
            size, kind = struct.unpack_from('>I4s', data, at)
            self.assertGreaterEqual(size, 8)
            boxes.append(kind.decode())
            at += size
        self.assertEqual(at, len(data))
        self.assertLess(boxes.index('moov'), boxes.index('mdat'))

    def test_webm(self):
        """VP9, kept small: VP9 encodes slowly."""
        self.check('out.webm', 'vp9', 25, (160, 121), self.frames(160, 120, 25))

    def test_chroma(self):
        """Stripes of saturated colours 3 pixels wide: 4:4:4 (H.264 High
        4:4:4 Predictive, VP9 profile 1) keeps their colours but for what
        compression takes at edges everywhere, 4:2:0 shares one colour among
        each 2x2 block of pixels and loses them."""
        w, h = 96, 64
        colours = [(230, 40, 40), (40, 200, 60), (40, 60, 220), (250, 220, 40), (128, 0, 160)]
        frames = [stripes(w, h, colours, 0)] * 3  # still: only the colours are measured
        for name, codec, profile in [('out.mp4', 'h264', 'High 4:4:4 Predictive'),
                                     ('out.webm', 'vp9', 'Profile 1')]:
            for chroma in ('444', '420'):
                with self.subTest(name=name, chroma=chroma):
                    path = self.write(name, 10, (w, h), frames, [chroma])
                    stream, _ = probe(path)
                    full = chroma == '444'
                    self.assertEqual(stream['pix_fmt'], 'yuv444p' if full else 'yuv420p')
                    if full:
                        self.assertEqual(stream['profile'], profile)
                    worst = min(psnr(d, f) for d, f in zip(decode(path, (w, h)), frames))
                    if full:
                        self.assertGreaterEqual(worst, 35)
                    else:
                        self.assertLess(worst, 20)


class Module(unittest.TestCase):
    """The encoder finds its video module at ../lib/velmora beside its own
    folder, in the build folder as installed, and refuses one of another
    build with one line that names the file and the module."""

    def test_module_beside_the_program(self):
        built = os.path.join(os.path.dirname(TOOL), os.pardir, 'lib', 'velmora', 'velmora-video.so')
        self.assertTrue(os.path.isfile(built), built)
        frames = [stripes(8, 4, distinct(3, i), i) for i in range(2)]
        for module, refused in ((built, False), (os.environ['VELMORA_OTHER_VIDEO_MODULE'], True)):
            with self.subTest(module=module), tempfile.TemporaryDirectory() as tmp:
                os.makedirs(os.path.join(tmp, 'usr', 'bin'))
                os.makedirs(os.path.join(tmp, 'usr', 'lib', 'velmora'))
                os.makedirs(os.path.join(tmp, 'out'))
                tool = os.path.join(tmp, 'usr', 'bin', 'animation_tool')
                shutil.copy(TOOL, tool)
                shutil.copy(module, os.path.join(tmp, 'usr', 'lib', 'velmora', 'velmora-video.so'))
                source = os.path.join(tmp, 'frames.rgb')
                with open(source, 'wb') as f:
                    f.write(raw(frames))
                target = os.path.join(tmp, 'out', 'a.gif')
                done = subprocess.run([tool, target, '10', '8x4', source],
                                      capture_output=True, text=True)
                if not refused:
                    self.assertEqual((done.returncode, done.stderr), (0, ''))
                    with open(target, 'rb') as f:
                        self.assertEqual([p for p, _ in gif.read(f.read()).frames], frames)
                    continue
                self.assertEqual(done.returncode, 1, done.stderr)
                self.assertEqual(len(done.stderr.splitlines()), 1, done.stderr)
                self.assertTrue(done.stderr.startswith('Cannot write file %s: ' % target),
                                done.stderr)
                self.assertIn('/lib/velmora/velmora-video.so belongs to another version of the '
                              'program.', done.stderr)
                self.assertEqual(os.listdir(os.path.join(tmp, 'out')), [])


if __name__ == '__main__':
    groups = [g for g in sys.argv[1:] if not g.startswith('-')]
    sys.argv[1:] = [a for a in sys.argv[1:] if a.startswith('-')]
    suite = unittest.TestSuite()
    loader = unittest.defaultTestLoader
    for group in groups or ('Gif', 'Video', 'Module'):
        suite.addTests(loader.loadTestsFromTestCase(globals()[group]))
    result = unittest.TextTestRunner(verbosity=2).run(suite)
    sys.exit(0 if result.wasSuccessful() else 1)
