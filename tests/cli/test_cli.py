#!/usr/bin/env python3
"""The command line, run as a user runs it.

    test_cli.py VELMORA VERSION [unittest arguments, e.g. a class name]

Every picture is checked pixel by pixel against the triangle worked out here
from exact binomial coefficients (math.comb, or for modulus 2 the rule that
C(n, k) is odd exactly when k and n - k share no binary digit) and the
layouts and colours that --help documents; PNG, BMP and SVG files are decoded
by hand (zlib for PNG's compressed data, xml.etree for SVG), never with the
library that wrote them.

Some tests need the atomic saves' handling of names as bytes, links,
signals and file size limits (savefile/); they say so.
"""

import errno
import math
import os
import pty
import re
import resource
import select
import signal
import stat
import struct
import subprocess
import sys
import tempfile
import unittest
import xml.etree.ElementTree as ET
import zlib

VELMORA = sys.argv[1]
VERSION = sys.argv[2]
del sys.argv[1:3]
# Built with the address sanitizer, whose shadow memory and quarantine make
# the program's resident size say nothing about the program itself.
SANITIZED = os.environ.get('VELMORA_SANITIZED') == '1'

WHITE, BLACK = 0xFFFFFF, 0x000000
MAX_ROW = 10**18


def run(args, env=None, **kwargs):
    return subprocess.run([VELMORA] + args, capture_output=True, text=True,
                          env=env, timeout=600, **kwargs)


def no_core_dumps():
    resource.setrlimit(resource.RLIMIT_CORE, (0, 0))


# A picture that takes many seconds to write, and whose files grow from the
# start (nearly every cell has a colour of its own): long enough for a test
# to act while it is written, and never waited for to the end.
LONG_EXPORT = ['--modulus', '999983', '--mode', 'residues', '--layout', 'aligned',
               '--rows', '0..16383', '--columns', '0..16383']


# ---------------------------------------------------------------- the oracle

def hue_wheel(position):
    leg, f = divmod(position, 255)
    return [(255, f, 0), (255 - f, 255, 0), (0, 255, f),
            (0, 255 - f, 255), (f, 0, 255), (255, 0, 255 - f)][leg]


def rgb(t):
    return t[0] << 16 | t[1] << 8 | t[2]


ANCHORS = [(1, 0x31688E), (2, 0x2A788E), (4, 0x21918C), (8, 0x22A884),
           (16, 0x44BF70), (32, 0x7AD151), (64, 0xFDE725)]


def luminance(c):
    """WCAG's relative luminance of 0xRRGGBB."""
    def lin(v):
        v /= 255
        return v / 12.92 if v <= 0.04045 else ((v + 0.055) / 1.055) ** 2.4
    return 0.2126 * lin(c >> 16 & 255) + 0.7152 * lin(c >> 8 & 255) + 0.0722 * lin(c & 255)


def contrast(a, b):
    la, lb = luminance(a) + 0.05, luminance(b) + 0.05
    return max(la, lb) / min(la, lb)


def valuation_ramp(v):
    if v >= 64:
        return ANCHORS[-1][1]
    for (a, ca), (b, cb) in zip(ANCHORS, ANCHORS[1:]):
        if a <= v < b:
            out = 0
            for shift in (16, 8, 0):
                x, y = ca >> shift & 255, cb >> shift & 255
                step = abs(y - x) * (v - a) // (b - a)  # towards zero
                out |= (x + (step if y >= x else -step)) << shift
            return out
    raise ValueError(v)


def exponent(c, p):
    v = 0
    while c % p == 0:
        c //= p
        v += 1
    return v


def smallest_prime_factor(m):
    return next(p for p in range(2, m + 1) if m % p == 0)


def colour_of(n, k, mode, m, prime, fg, bg):
    c = math.comb(n, k)
    if mode == 'mask':
        return fg if c % m else bg
    if mode == 'residues':
        r = c % m
        return bg if r == 0 else rgb(hue_wheel((r - 1) * 1530 // (m - 1)))
    v = exponent(c, prime or smallest_prime_factor(m))
    return fg if v == 0 else valuation_ramp(v)


def parity(rows, columns, cell=1):
    """The aligned picture for modulus 2 in black and white, fast: C(n, k) is
    odd exactly when k & (n - k) == 0 (Lucas)."""
    a, b = rows
    c, d = columns
    cells = [[BLACK if k <= n and k & (n - k) == 0 else WHITE for k in range(c, d + 1)]
             for n in range(a, b + 1)]
    return [[v for v in row for _ in range(cell)] for row in cells for _ in range(cell)]


def resolution(path):
    """The pixels per metre a PNG or BMP file gives, each way."""
    with open(path, 'rb') as f:
        data = f.read()
    if data[:2] == b'BM':
        return struct.unpack('<ii', data[38:46])
    pos = 8
    while pos < len(data):
        length, kind = struct.unpack('>I4s', data[pos:pos + 8])
        if kind == b'pHYs':
            x, y, unit = struct.unpack('>IIB', data[pos + 8:pos + 17])
            assert unit == 1, 'pHYs not in metres'
            return x, y
        pos += 12 + length
    return None


def expected(rows, m, mode='mask', layout='centred', columns=None, prime=None,
             fg=BLACK, bg=WHITE, cell=1, step=1, outside=None):
    """The picture as a list of rows of 0xRRGGBB, enlarged by cell: rows a,
    a + step, ... up to b; columns c, c + step, ... up to d, of the aligned
    layout (positions k) or of the centred picture of rows a..b (whose
    column j holds k = j + (n + 1) // 2 - (b + 1) // 2)."""
    a, b = rows
    c, d = columns or (0, b)
    outside = bg if outside is None else outside
    cells = []
    for n in range(a, b + 1, step):
        row = []
        for j in range(c, d + 1, step):
            k = j if layout == 'aligned' else j + (n + 1) // 2 - (b + 1) // 2
            row.append(colour_of(n, k, mode, m, prime, fg, bg) if 0 <= k <= n else outside)
        cells.append(row)
    return [[v for v in row for _ in range(cell)] for row in cells for _ in range(cell)]


# ------------------------------------------------------------ file decoders

def decode_png(data):
    assert data[:8] == b'\x89PNG\r\n\x1a\n', 'no PNG signature'
    pos, chunks = 8, []
    while pos < len(data):
        length, kind = struct.unpack('>I4s', data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        crc, = struct.unpack('>I', data[pos + 8 + length:pos + 12 + length])
        assert zlib.crc32(kind + body) == crc, 'bad CRC in %r' % kind
        chunks.append((kind, body))
        pos += 12 + length
    assert chunks[0][0] == b'IHDR' and chunks[-1][0] == b'IEND'
    width, height, depth, ctype, _, _, interlace = struct.unpack('>IIBBBBB', chunks[0][1])
    assert interlace == 0
    palette = [rgb(body[i:i + 3]) for kind, body in chunks if kind == b'PLTE'
               for i in range(0, len(body), 3)]
    raw = zlib.decompress(b''.join(body for kind, body in chunks if kind == b'IDAT'))
    channels = {0: 1, 2: 3, 3: 1, 4: 2, 6: 4}[ctype]
    bits = depth * channels
    stride, bpp = (width * bits + 7) // 8, max(1, bits // 8)
    rows, prev, pos = [], bytearray(stride), 0
    for _ in range(height):
        kind, line = raw[pos], bytearray(raw[pos + 1:pos + 1 + stride])
        pos += 1 + stride
        for i in range(stride):
            left = line[i - bpp] if i >= bpp else 0
            up, corner = prev[i], prev[i - bpp] if i >= bpp else 0
            if kind == 1:
                line[i] = (line[i] + left) & 255
            elif kind == 2:
                line[i] = (line[i] + up) & 255
            elif kind == 3:
                line[i] = (line[i] + (left + up) // 2) & 255
            elif kind == 4:
                p = left + up - corner
                pa, pb, pc = abs(p - left), abs(p - up), abs(p - corner)
                pred = left if pa <= pb and pa <= pc else up if pb <= pc else corner
                line[i] = (line[i] + pred) & 255
            else:
                assert kind == 0, 'filter %d' % kind
        prev = line
        if ctype == 3:
            per = 8 // depth
            row = [palette[line[x // per] >> (8 - depth * (x % per + 1)) & (2**depth - 1)]
                   for x in range(width)]
        elif ctype in (2, 6):
            assert depth == 8
            row = []
            for x in range(width):
                px = line[x * channels:(x + 1) * channels]
                assert ctype == 2 or px[3] == 255, 'transparent pixel'
                row.append(rgb(px))
        else:
            raise AssertionError('colour type %d' % ctype)
        rows.append(row)
    return rows


def decode_bmp(data):
    assert data[:2] == b'BM', 'no BMP signature'
    size, offset, info = struct.unpack('<I4xII', data[2:18])
    assert size == len(data), 'file size field %d, file %d' % (size, len(data))
    width, height, planes, bits, compression, _, _, _, used = \
        struct.unpack('<iiHHIIiiI', data[18:50])
    assert info >= 40 and planes == 1 and compression == 0 and width > 0
    palette = []
    if bits <= 8:
        count = used or 2**bits
        base = 14 + info
        palette = [rgb(data[base + 4 * i:base + 4 * i + 3][::-1]) for i in range(count)]
    stride = (width * bits + 31) // 32 * 4
    rows = []
    for y in range(abs(height)):
        at = offset + y * stride
        line = data[at:at + stride]
        assert len(line) == stride, 'rows run past the end of the file'
        if bits <= 8:
            per = 8 // bits
            row = [palette[line[x // per] >> (8 - bits * (x % per + 1)) & (2**bits - 1)]
                   for x in range(width)]
        else:
            step = bits // 8
            row = [rgb(line[x * step:x * step + 3][::-1]) for x in range(width)]
        rows.append(row)
    return rows[::-1] if height > 0 else rows


def decode_svg(text):
    """The pixels the SVG paints, and its rect elements after the first."""
    ns = '{http://www.w3.org/2000/svg}'
    root = ET.fromstring(text)
    assert root.tag == ns + 'svg'
    width, height = int(root.get('width')), int(root.get('height'))
    assert root.get('viewBox') == '0 0 %d %d' % (width, height)
    rects = list(root)
    assert all(r.tag == ns + 'rect' for r in rects)
    grid = [[None] * width for _ in range(height)]
    for r in rects:
        x, y = int(r.get('x', '0')), int(r.get('y', '0'))
        w, h = int(r.get('width')), int(r.get('height'))
        fill = r.get('fill')
        assert fill[0] == '#' and len(fill) == 7
        for row in grid[y:y + h]:
            row[x:x + w] = [int(fill[1:], 16)] * w
    return grid, rects


def decode(path):
    with open(path, 'rb') as f:
        data = f.read()
    if path.lower().endswith('.png'):
        return decode_png(data)
    if path.lower().endswith('.bmp'):
        return decode_bmp(data)
    return decode_svg(data.decode('utf-8'))[0]


class Folder(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.dir = self.tmp.name

    def tearDown(self):
        self.doCleanups()  # what a test set up in the folder (a flag, a mount) goes first
        self.tmp.cleanup()

    def path(self, name):
        return os.path.join(self.dir, name)

    def fresh(self):
        """A new empty folder for the files from now on: each case of a
        table starts clean, whatever the one before left."""
        self.dir = tempfile.mkdtemp(dir=self.tmp.name)

    def export(self, name, *options):
        target = self.path(name)
        done = run(['--export', target] + list(options))
        self.assertEqual((done.returncode, done.stderr), (0, ''), options)
        return target

    def assertPicture(self, got, want, what):
        self.assertEqual((len(got[0]), len(got)), (len(want[0]), len(want)), what)
        for y, (g, w) in enumerate(zip(got, want)):
            if g != w:
                x = next(i for i in range(len(g)) if g[i] != w[i])
                self.fail('%s: pixel (%d, %d) is %06X, not %06X' % (what, x, y, g[x], w[x]))


# ---------------------------------------------------------------- pictures

class Pictures(Folder):
    # (file, options, expected(...) arguments)
    CASES = [
        ('mask2.png', ['--modulus', '2', '--rows', '0..31'],
         dict(rows=(0, 31), m=2)),
        ('mask6.bmp', ['--modulus', '6', '--rows', '5..40', '--cell', '3'],
         dict(rows=(5, 40), m=6, cell=3)),
        ('odd.png', ['--modulus', '9', '--rows', '6..37', '--layout', 'centred'],
         dict(rows=(6, 37), m=9)),
        ('aligned.bmp', ['--modulus', '4', '--rows', '10..30', '--layout', 'aligned',
                         '--columns', '3..25'],
         dict(rows=(10, 30), m=4, layout='aligned', columns=(3, 25))),
        ('aligned0.png', ['--modulus', '10', '--rows', '0..20', '--layout', 'aligned'],
         dict(rows=(0, 20), m=10, layout='aligned')),
        ('colours.png', ['--modulus', '5', '--rows', '0..24', '--foreground', '#1E90FF',
                         '--background', 'fff8dc', '--cell', '2'],
         dict(rows=(0, 24), m=5, fg=0x1E90FF, bg=0xFFF8DC, cell=2)),
        ('res7.png', ['--modulus', '7', '--rows', '0..48', '--mode', 'residues'],
         dict(rows=(0, 48), m=7, mode='residues')),
        ('res256.bmp', ['--modulus', '256', '--rows', '0..70', '--mode', 'residues',
                        '--background', '#202020'],
         dict(rows=(0, 70), m=256, mode='residues', bg=0x202020)),
        ('res1000.bmp', ['--modulus', '1000', '--rows', '40..90', '--mode', 'residues',
                         '--layout', 'aligned', '--columns', '10..60', '--cell', '2'],
         dict(rows=(40, 90), m=1000, mode='residues', layout='aligned', columns=(10, 60),
              cell=2)),
        ('res999983.png', ['--modulus', '999983', '--rows', '0..60', '--mode', 'residues'],
         dict(rows=(0, 60), m=999983, mode='residues')),
        ('val12.png', ['--modulus', '12', '--rows', '0..130', '--mode', 'valuation'],
         dict(rows=(0, 130), m=12, mode='valuation')),
        ('val3.bmp', ['--modulus', '10', '--rows', '20..100', '--mode', 'valuation',
                      '--prime', '3', '--foreground', '00AA00', '--cell', '2'],
         dict(rows=(20, 100), m=10, mode='valuation', prime=3, fg=0x00AA00, cell=2)),
        ('mask3.svg', ['--modulus', '3', '--rows', '0..40', '--cell', '3',
                       '--foreground', '#800000'],
         dict(rows=(0, 40), m=3, cell=3, fg=0x800000)),
        ('res11.svg', ['--modulus', '11', '--rows', '3..33', '--mode', 'residues',
                       '--layout', 'aligned', '--columns', '0..20'],
         dict(rows=(3, 33), m=11, mode='residues', layout='aligned', columns=(0, 20))),
        ('val.svg', ['--modulus', '8', '--rows', '0..70', '--mode', 'valuation'],
         dict(rows=(0, 70), m=8, mode='valuation')),
        ('upper.PNG', ['--modulus', '3', '--rows', '0..9'], dict(rows=(0, 9), m=3)),
        ('centred-columns.png', ['--modulus', '6', '--rows', '10..50', '--columns', '5..40'],
         dict(rows=(10, 50), m=6, columns=(5, 40))),
        ('step.bmp', ['--modulus', '7', '--rows', '3..200', '--step', '3', '--mode',
                      'residues'],
         dict(rows=(3, 200), m=7, mode='residues', step=3)),
        ('step-aligned.png', ['--modulus', '12', '--rows', '100..300', '--step', '7',
                              '--layout', 'aligned', '--columns', '20..250', '--mode',
                              'valuation'],
         dict(rows=(100, 300), m=12, mode='valuation', layout='aligned', columns=(20, 250),
              step=7)),
        ('outside.png', ['--modulus', '5', '--rows', '0..30', '--outside', '#808080'],
         dict(rows=(0, 30), m=5, outside=0x808080)),
        ('outside.svg', ['--modulus', '9', '--rows', '4..30', '--mode', 'residues',
                         '--outside', 'C0C0C0', '--cell', '2'],
         dict(rows=(4, 30), m=9, mode='residues', outside=0xC0C0C0, cell=2)),
        ('outside.bmp', ['--modulus', '12', '--rows', '0..40', '--mode', 'valuation',
                         '--outside', '#123456', '--step', '2'],
         dict(rows=(0, 40), m=12, mode='valuation', outside=0x123456, step=2)),
    ]

    def test_pictures(self):
        for name, options, want in self.CASES:
            with self.subTest(name):
                target = self.export(name, *options)
                self.assertPicture(decode(target), expected(**want), name)
                if not name.endswith('.svg'):
                    # 100 dpi, as the files have always said.
                    self.assertEqual(resolution(target), (3937, 3937))

    def test_enlarged_cells_compress(self):
        # Cells of 64 x 64 pixels, nearly every one a colour of its own: the
        # rows that repeat the row above take next to no room.
        target = self.export('cells.png', '--modulus', '999983', '--mode', 'residues',
                             '--rows', '0..63', '--cell', '64')
        self.assertLess(os.path.getsize(target), 4096 * 4096 * 3 // 100)

    def test_many_strips(self):
        # More cells than one strip of the writers holds (4M): 2100 rows of
        # 2100 cells, in every format, starting on an odd row.
        options = ['--modulus', '2', '--rows', '1999..4098', '--layout', 'aligned',
                   '--columns', '0..2099']
        want = parity((1999, 4098), (0, 2099))
        for name in ('strips.png', 'strips.bmp', 'strips.svg'):
            with self.subTest(name):
                self.assertPicture(decode(self.export(name, *options)), want, name)

    def test_deep_rows(self):
        # Rows just above 10^18, first positions: exact binomials of 10^18
        # are big but math.comb has them at once.
        first = MAX_ROW - 12
        options = ['--rows', '%d..%d' % (first, MAX_ROW), '--layout', 'aligned',
                   '--columns', '0..40']
        for mode, m in [('residues', 999), ('mask', 1000000), ('valuation', 1024)]:
            with self.subTest(mode):
                target = self.export('deep-%s.bmp' % mode, '--modulus', str(m),
                                     '--mode', mode, *options)
                want = expected((first, MAX_ROW), m, mode, 'aligned', (0, 40))
                self.assertPicture(decode(target), want, mode)

    def test_centred_layout_next_to_the_main_window(self):
        # The main window's 255 x 255 raster for factor 2: picture row y shows
        # row y + 1 of the triangle, cell k at x = 127 + k - (y + 2) div 2,
        # and the apex at (127, 0).
        main = [[WHITE] * 255 for _ in range(255)]
        main[0][127] = BLACK
        for y in range(255):
            for k in range(y + 2):
                x = 127 + k - (y + 2) // 2
                if 0 <= x < 255 and math.comb(y + 1, k) % 2:
                    main[y][x] = BLACK
        got = decode(self.export('main.png', '--modulus', '2', '--rows', '1..255'))
        self.assertEqual((len(got[0]), len(got)), (256, 255))
        # Shifted one column right ...
        self.assertEqual([row[1:] for row in got], main)
        # ... plus the bottom row's first cell, C(255, 0) = 1, which the
        # main window's raster leaves out; nothing else in the first column.
        self.assertEqual([row[0] for row in got], [WHITE] * 254 + [BLACK])

    def test_svg_elements(self):
        # One rect for the background, then one per run of equal cells in a
        # row, each one cell high, in the order of the rows.
        cell = 2
        target = self.export('runs.svg', '--modulus', '6', '--rows', '0..50', '--mode',
                             'residues', '--cell', str(cell))
        with open(target, encoding='utf-8') as f:
            text = f.read()
        self.assertTrue(text.startswith('<?xml'))
        _, rects = decode_svg(text)
        cells = expected((0, 50), 6, 'residues')
        background = int(rects[0].get('fill')[1:], 16)
        self.assertEqual((rects[0].get('width'), rects[0].get('height')),
                         (str(51 * cell), str(51 * cell)))
        runs = [(y, x0, x1, row[x0]) for y, row in enumerate(cells)
                for x0, x1 in self.runs_of(row) if row[x0] != background]
        got = [(int(r.get('y')) // cell, int(r.get('x')) // cell,
                (int(r.get('x')) + int(r.get('width'))) // cell, int(r.get('fill')[1:], 16))
               for r in rects[1:]]
        self.assertEqual(got, runs)
        self.assertTrue(all(r.get('height') == str(cell) for r in rects[1:]))

    @staticmethod
    def runs_of(row):
        start = 0
        for x in range(1, len(row) + 1):
            if x == len(row) or row[x] != row[start]:
                yield start, x
                start = x

    def test_residue_palette_is_distinct_up_to_256(self):
        # The documented wheel gives residues 1..m-1 colours of their own.
        for m in (2, 3, 7, 100, 255, 256):
            colours = {rgb(hue_wheel((r - 1) * 1530 // (m - 1))) for r in range(1, m)}
            self.assertEqual(len(colours), m - 1, m)
        self.assertEqual(len({valuation_ramp(v) for v in range(1, 64)}), 63)

    def test_valuation_ramp_stands_out_from_black(self):
        # v = 0 in the default black foreground against v = 1: at least 3 : 1.
        self.assertGreaterEqual(contrast(BLACK, valuation_ramp(1)), 3)
        self.assertLess(contrast(BLACK, 0x440154), 3)  # the ramp's old start


# ---------------------------------------------------------------- views

from fractions import Fraction


def mixed(f):
    whole = math.floor(f)
    rest = f - whole
    return str(whole) if rest == 0 else '%d+%d/%d' % (whole, rest.numerator, rest.denominator)


MASK64 = (1 << 64) - 1


def mix(z):
    """SplitMix64's finaliser."""
    z = (z + 0x9E3779B97F4A7C15) & MASK64
    z = ((z ^ (z >> 30)) * 0xBF58476D1CE4E5B9) & MASK64
    z = ((z ^ (z >> 27)) * 0x94D049BB133111EB) & MASK64
    return z ^ (z >> 31)


def jittered(first, count, t, n, per, salt):
    """The cell of jittered sample t of n in a pixel whose cells (those whose
    centres it holds) are first .. first + count - 1: at (t + u) / n of the
    way through them, u in [0, 1) in steps of 2^-32 from a hash of (salt, t,
    the scale, the first cell; for columns (salt 0), modulo the cells of
    16 // pixels * pixels pixels where pixels <= 16)."""
    key = first
    if salt == 0 and per.denominator <= 16:  # columns repeat every 16 // pixels * pixels pixels
        key = first % (16 // per.denominator * per.numerator)
    h = mix(salt << 8 | t)
    h = mix(h ^ per.denominator)
    h = mix(h ^ per.numerator)
    h = mix(h ^ ((key >> 64) & MASK64))
    h = mix(h ^ (key & MASK64))
    return first + ((t << 32 | h >> 32) * count) // (n << 32)


def view_pixels(centre_x, centre_y, zoom, size, m, mode='mask', fg=BLACK, bg=WHITE,
                outside=None, samples=None, prime=None):
    """The view's pixels worked out here: the point (x, y) of the plane (cell
    (n, k) is the square at column k - (n + 1) // 2, row n) at the middle,
    zoom pixels per cell; each pixel the cell under its centre, or where it
    covers more than a cell the mean of samples x samples cells on a regular
    grid (without samples: 4 x 4 jittered ones), as 8-bit values rounded
    half up."""
    w, h = size
    outside = bg if outside is None else outside
    per = 1 / Fraction(zoom)
    n_samples = (samples or 4) if per > 1 else 1
    jitter = samples is None and per > 1

    def colour(row, column):
        k = column + (row + 1) // 2
        if row < 0 or row > MAX_ROW or not 0 <= k <= row:
            return outside
        if m == 2 and mode == 'mask':  # Lucas: odd exactly when k and n - k share no bit
            return fg if k & (row - k) == 0 else bg
        return colour_of(row, k, mode, m, prime, fg, bg)

    def cell(centre, pixel, extent, t, salt):
        if not jitter:
            return math.floor(centre + (pixel + Fraction(2 * t + 1, 2 * n_samples)
                                        - Fraction(extent, 2)) * per)
        # The cells whose centres lie in the pixel.
        edge = centre + (pixel - Fraction(extent, 2)) * per
        first = math.ceil(edge - Fraction(1, 2))
        count = math.ceil(edge + per - Fraction(1, 2)) - first
        return jittered(first, count, t, n_samples, per, salt)

    picture = []
    for y in range(h):
        rows = [cell(centre_y, y, h, t, 1) for t in range(n_samples)]
        line = []
        for x in range(w):
            cs = [colour(row, cell(centre_x, x, w, u, 0))
                  for row in rows for u in range(n_samples)]
            n2 = len(cs)
            line.append(sum(((2 * sum(c >> s & 255 for c in cs) + n2) // (2 * n2)) << s
                            for s in (16, 8, 0)))
        picture.append(line)
    return picture


def view_option(n, k, zoom):
    """--view N,K@Z for the middle of cell (n, k) (n, k may be Fractions)."""
    return '%s,%s@%s' % (mixed(Fraction(n)), mixed(Fraction(k)), zoom)


class Views(Folder):
    # (file, modulus, n, k, zoom, size, extra options, view_pixels arguments)
    CASES = [
        ('in.png', 6, 40, 12, '4', (90, 70), [], {}),
        ('sampled.bmp', 7, 300, 100, '1/3', (80, 60), ['--mode', 'residues'],
         dict(mode='residues')),
        ('sampled2.png', 7, 301, 100, '1/2', (81, 61), ['--mode', 'residues', '--outside', '777777'],
         dict(mode='residues', outside=0x777777)),
        ('fraction.png', 5, 60, 20, '7/4', (75, 50), ['--outside', 'C0C0C0'],
         dict(outside=0xC0C0C0)),
        ('decimal.png', 5, 60, 20, '1.75', (75, 50), ['--outside', 'C0C0C0'],
         dict(outside=0xC0C0C0)),
        ('fewer.png', 10, 150, 40, '2/5', (70, 60), ['--mode', 'residues'],
         dict(mode='residues')),
        ('offcentre.png', 3, Fraction(41, 3), Fraction(-7, 4), '3', (50, 40), [], {}),
        ('super.png', 3, 200, 50, '1/4', (40, 30), ['--supersample', '4', '--mode', 'residues'],
         dict(mode='residues', samples=4)),
        ('super3.bmp', 12, 300, 150, '2/7', (30, 20),
         ['--supersample', '3', '--mode', 'valuation', '--outside', '808080'],
         dict(mode='valuation', samples=3, outside=0x808080)),
        ('deep.png', 2, MAX_ROW - 20, MAX_ROW // 2, '1/5', (40, 30), [], {}),
        ('deepsuper.png', 2, MAX_ROW - 100, MAX_ROW // 3, '1/6', (20, 16),
         ['--supersample', '2'], dict(samples=2)),
    ]

    def test_views(self):
        for name, m, n, k, zoom, size, options, want in self.CASES:
            with self.subTest(name):
                target = self.export(name, '--modulus', str(m), '--view', view_option(n, k, zoom),
                                     '--size', '%dx%d' % size, *options)
                n, k = Fraction(n), Fraction(k)
                x = k + Fraction(1, 2) - (math.floor(n) + 1) // 2
                y = n + Fraction(1, 2)
                self.assertPicture(decode(target), view_pixels(x, y, zoom, size, m, **want),
                                   name)

    def test_multiple(self):
        one = decode(self.export('one.png', '--modulus', '5', '--view', '30,10@1/2',
                                 '--size', '40x30'))
        two = decode(self.export('two.png', '--modulus', '5', '--view', '30,10@1/2',
                                 '--size', '40x30', '--multiple', '3'))
        self.assertPicture(two, [[v for v in row for _ in range(3)] for row in one for _ in range(3)],
                           'three times')

    def test_view_of_whole_cells_is_the_band_picture(self):
        # Rows a..b centred, c cells each: the same file either way.
        a, b, cell = 10, 40, 3
        x = Fraction(b + 1, 2) - (b + 1) // 2
        y = a + Fraction(b - a + 1, 2)
        n = y - Fraction(1, 2)
        k = x - Fraction(1, 2) + (math.floor(n) + 1) // 2
        for ext in ('png', 'bmp', 'svg'):
            with self.subTest(ext):
                band = self.export('band.' + ext, '--modulus', '6', '--rows', '%d..%d' % (a, b),
                                   '--cell', str(cell))
                view = self.export('view.' + ext, '--modulus', '6', '--view',
                                   view_option(n, k, cell), '--size',
                                   '%dx%d' % ((b + 1) * cell, (b - a + 1) * cell))
                with open(band, 'rb') as f, open(view, 'rb') as g:
                    self.assertEqual(f.read(), g.read())

    def test_numbers_in_cells_too_small_for_them(self):
        # --numbers below 12 pixels a cell writes no digits: the picture is
        # the one without them (worked out here, or at 11 pixels a cell,
        # where the view's pixels land otherwise than on this simple
        # lattice, the program's own without --numbers), and nothing else is
        # left in the folder.
        options = ['--modulus', '7', '--mode', 'residues', '--size', '30x20']
        for zoom in ('1', '4', '7/4', '10', '11', '1/2'):
            for extension in ('png', 'svg'):
                with self.subTest(zoom=zoom, extension=extension):
                    self.fresh()
                    target = self.export('small.' + extension, *options, '--view',
                                         '40,20@' + zoom, '--numbers')
                    if zoom == '11':
                        want = decode(self.export('plain.png', *options, '--view', '40,20@11'))
                        os.unlink(self.path('plain.png'))
                    else:
                        # The middle of cell (40, 20): x = 20 + 1/2 - 41 // 2, y = 40 + 1/2.
                        want = view_pixels(Fraction(1, 2), Fraction(81, 2), zoom, (30, 20), 7,
                                           mode='residues')
                    self.assertPicture(decode(target), want, zoom)
                    self.assertEqual(os.listdir(self.dir), ['small.' + extension])

    def test_numbers(self):
        m, zoom, size = 10, 24, (240, 192)
        options = ['--modulus', str(m), '--mode', 'residues', '--view', '30,12@%d' % zoom,
                   '--size', '%dx%d' % size]
        plain = decode(self.export('plain.png', *options))
        digits = decode(self.export('digits.png', *options, '--numbers'))
        x0 = Fraction(12) + Fraction(1, 2) - 31 // 2
        y0 = Fraction(30) + Fraction(1, 2)
        # Digits only inside the triangle's cells, and in each of them.
        cells = {}
        for y in range(size[1]):
            for x in range(size[0]):
                row = math.floor(y0 + (Fraction(y) + Fraction(1, 2) - size[1] // 2) / zoom)
                column = math.floor(x0 + (Fraction(x) + Fraction(1, 2) - size[0] // 2) / zoom)
                inside = 0 <= column + (row + 1) // 2 <= row
                changed = plain[y][x] != digits[y][x]
                cells.setdefault((row, column), [inside, False])[1] |= changed
        self.assertTrue(all(inside == changed for inside, changed in cells.values()))

        # SVG: the squares without digits, each cell's residue as text at its
        # place, zeros left out with --no-zeros.
        for zeros in (True, False):
            svg = self.export('digits.svg', *options, '--numbers', *([] if zeros else ['--no-zeros']))
            texts = [e for e in ET.parse(svg).getroot().iter() if e.tag.endswith('text')]
            self.assertGreater(len(texts), 20)
            for t in texts:
                x, base, font = float(t.get('x')), float(t.get('y')), float(t.get('font-size'))
                row = math.floor(y0 + (Fraction(base - font / 3) - size[1] // 2) / zoom)
                column = math.floor(x0 + (Fraction(x) - size[0] // 2) / zoom)
                residue = math.comb(row, column + (row + 1) // 2) % m
                self.assertEqual(t.text, str(residue))
                self.assertTrue(zeros or residue != 0)
            self.assertEqual(any(t.text == '0' for t in texts), zeros)


# ---------------------------------------------------------------- options

def density_counts(centre_x, centre_y, zoom, size, m, mode='mask', prime=None):
    """Each pixel's cells (each cell of the plane, as for view_pixels,
    belonging to the pixel that holds its centre) and how many of them m
    does not divide (valuation: the sum of their exponents)."""
    w, h = size
    per = 1 / Fraction(zoom)
    left = centre_x - Fraction(w, 2) * per
    top = centre_y - Fraction(h, 2) * per
    cells = [[0] * w for _ in range(h)]
    counted = [[0] * w for _ in range(h)]   # not divisible, or the sum of exponents
    p = prime or smallest_prime_factor(m)
    for n in range(max(0, math.floor(top)), math.ceil(top + h * per) + 1):
        y = math.floor((n + Fraction(1, 2) - top) / per)
        if not 0 <= y < h:
            continue
        for c in range(-((n + 1) // 2), n // 2 + 1):
            x = math.floor((c + Fraction(1, 2) - left) / per)
            if not 0 <= x < w:
                continue
            binomial = math.comb(n, c + (n + 1) // 2)
            cells[y][x] += 1
            counted[y][x] += exponent(binomial, p) if mode == 'valuation' else binomial % m != 0
    return cells, counted


def density_pixels(centre_x, centre_y, zoom, size, m, mode='mask', prime=None, fg=BLACK,
                   bg=WHITE, outside=None):
    """Exact densities worked out here, cell by cell (density_counts): a
    pixel is background + (foreground - background) x its share of cells m
    does not divide (valuation: the ramp at the cells' mean exponent, between
    its whole values), each channel rounded half up; outside where it holds
    no cell."""
    w, h = size
    outside = bg if outside is None else outside
    cells, counted = density_counts(centre_x, centre_y, zoom, size, m, mode, prime)

    def towards(a, b, num, den):
        return sum((((2 * ((a >> s & 255) * den + ((b >> s & 255) - (a >> s & 255)) * num) + den)
                     // (2 * den)) << s) for s in (16, 8, 0))

    def ramp(v):
        return fg if v == 0 else valuation_ramp(v)

    picture = []
    for y in range(h):
        line = []
        for x in range(w):
            total, part = cells[y][x], counted[y][x]
            if total == 0:
                line.append(outside)
            elif mode == 'valuation':
                whole = part // total
                line.append(ramp(64) if whole >= 64 else
                            towards(ramp(whole), ramp(whole + 1), part - whole * total, total))
            else:
                line.append(towards(bg, fg, part, total))
        picture.append(line)
    return picture


class Density(Folder):
    # (modulus, n, k, zoom, size, extra options, density_pixels arguments)
    CASES = [
        (2, 60, 30, '1/3', (40, 30), ['--foreground', 'FF8000', '--background', '102030'],
         dict(fg=0xFF8000, bg=0x102030)),
        (3, 80, 40, '1/5', (33, 25), ['--outside', '808080'], dict(outside=0x808080)),
        (4, 70, 20, '2/7', (31, 27), [], {}),
        (9, 100, 50, '1/4', (50, 40), [], {}),
        (27, 150, 75, '1/6', (50, 40), [], {}),
        (7, 50, 25, '1/2', (60, 40), ['--foreground', '0000FF'], dict(fg=0x0000FF)),
        (12, 90, 45, '1/3', (60, 45), ['--mode', 'valuation', '--prime', '2'],
         dict(mode='valuation', prime=2)),
        (9, 120, 60, '2/9', (40, 35), ['--mode', 'valuation'], dict(mode='valuation')),
    ]

    def test_exact_density_against_every_cell(self):
        for m, n, k, zoom, size, options, want in self.CASES:
            name = 'm%d-%s.png' % (m, want.get('mode', 'mask'))
            with self.subTest(name, zoom=zoom):
                target = self.export(name, '--modulus', str(m), '--view', view_option(n, k, zoom),
                                     '--size', '%dx%d' % size, '--render', 'exact',
                                     '--contrast', 'linear', *options)
                x = k + Fraction(1, 2) - (n + 1) // 2
                y = n + Fraction(1, 2)
                self.assertPicture(decode(target), density_pixels(x, y, zoom, size, m, **want),
                                   name)

    def test_darkness_weighted_by_cells_is_the_share(self):
        # Rows 0 .. 2047 at 16 x 16 cells a pixel, black on white: the mean
        # darkness of the pixels, each weighted by its cells, is the share of
        # odd cells, 3^11 of 2048 x 2049 / 2, to within a rounding.
        target = self.export('share.png', '--modulus', '2', '--view', '1023+1/2,511+1/2@1/16',
                             '--size', '128x128', '--render', 'exact', '--contrast', 'linear')
        picture = decode(target)
        dark = Fraction(0)
        total = 0
        for y, line in enumerate(picture):
            for x, value in enumerate(line):
                # The cells of rows 16y .. 16y + 15 in columns 16x - 1024 .. 16x - 1009.
                cells = sum(max(0, min(n // 2, 16 * x - 1009) - max(-((n + 1) // 2), 16 * x - 1024) + 1)
                            for n in range(16 * y, 16 * y + 16))
                dark += cells * Fraction(255 - (value & 255), 255)
                total += cells
        self.assertEqual(total, 2048 * 2049 // 2)
        share = Fraction(3 ** 11, total)
        self.assertLessEqual(abs(dark / total - share), Fraction(1, 255))
        self.assertGreater(share, Fraction(1, 100))

    def test_log_contrast_keeps_sparse_pixels_visible(self):
        # Far out, linear shades of a sparse pattern are nearly white; the
        # logarithmic ones are not, and a pixel with any undivided cell is
        # never the background.
        options = ['--modulus', '2', '--view', '4095+1/2,2047+1/2@1/64', '--size', '128x128',
                   '--render', 'exact']
        linear = decode(self.export('linear.png', *options, '--contrast', 'linear'))
        log = decode(self.export('log.png', *options, '--contrast', 'log'))
        auto = decode(self.export('auto.png', *options))
        self.assertEqual(auto, log)
        for y in range(128):
            for x in range(128):
                if linear[y][x] != WHITE:
                    self.assertLess(log[y][x] & 255, 255, (x, y))
                    self.assertLessEqual(log[y][x] & 255, linear[y][x] & 255, (x, y))


# ------------------------------------------------------ palettes and classes

# Okabe and Ito's eight colours in the order the classes shown take them
# (black last).
OKABE_ITO = [0xE69F00, 0x56B4E9, 0x009E73, 0xF0E442, 0x0072B2, 0xD55E00, 0xCC79A7, 0x000000]
# The grey ramp's anchors (even steps of CIEDE2000 from black to white).
GREY = [0x00, 0x2B, 0x4C, 0x6A, 0x85, 0xA6, 0xCE, 0xFF]


def lucas(n, k, p):
    """C(n, k) mod a prime p by Lucas' theorem: the product of the binomials
    of the base-p digits."""
    r = 1
    while n or k:
        a, b = n % p, k % p
        if b > a:
            return 0
        r = r * math.comb(a, b) % p
        n //= p
        k //= p
    return r


def is_prime(m):
    return m > 1 and all(m % d for d in range(2, math.isqrt(m) + 1))


def grey_ramp(t):
    """The grey ramp at t (a Fraction from 0 to 1): linear between its
    anchors, rounded half up."""
    x = t * (len(GREY) - 1)
    i = min(math.floor(x), len(GREY) - 2)
    a, b = GREY[i], GREY[i + 1]
    g = math.floor(a + (b - a) * (x - i) + Fraction(1, 2))
    return g << 16 | g << 8 | g


def classes_picture(rows, columns, m, mode, chosen, palette=None, fg=BLACK, bg=WHITE):
    """The aligned picture of rows and columns with only the chosen residue
    classes shown: hidden classes in the background colour, residue 0 (where
    chosen) in the foreground colour, the others in the palette's colours;
    in mask mode the chosen classes in the foreground colour. Residues by
    Lucas for a prime modulus, by math.comb otherwise."""
    shown = sorted(r for r in chosen if r)
    def colour(r):
        if mode == 'mask':
            return fg if r in chosen else bg
        if r not in chosen:
            return bg
        if r == 0:
            return fg
        if palette == 'okabe-ito':
            return OKABE_ITO[shown.index(r)]
        return rgb(hue_wheel((r - 1) * 1530 // (m - 1)))
    residue = (lambda n, k: lucas(n, k, m)) if is_prime(m) else (lambda n, k: math.comb(n, k) % m)
    return [[colour(residue(n, k)) if k <= n else bg for k in range(columns[0], columns[1] + 1)]
            for n in range(rows[0], rows[1] + 1)]


class Palettes(Folder):
    # (file, modulus, mode, --classes, the classes, --palette, rows)
    CASES = [
        ('one.png', 7, 'residues', '1', {1}, None, (0, 48)),
        ('two.bmp', 5, 'residues', '1,2', {1, 2}, None, (0, 40)),
        ('zero.png', 3, 'residues', '0', {0}, None, (0, 40)),
        ('qr.png', 7, 'residues', 'qr', {1, 2, 4}, None, (0, 48)),
        ('qr-long.bmp', 11, 'residues', 'quadratic-residues', {1, 3, 4, 5, 9}, None, (0, 40)),
        ('deep.png', 13, 'residues', '0,5,12', {0, 5, 12}, None,
         (10**18 - 40, 10**18)),
        ('okabe.png', 1000, 'residues', '999,1,500', {1, 500, 999}, 'okabe-ito', (0, 40)),
        ('okabe9.bmp', 9, 'residues', None, set(range(1, 9)), 'okabe-ito', (0, 40)),
        ('mask.png', 6, 'mask', '0,3', {0, 3}, None, (0, 40)),
        ('mask-qr.bmp', 5, 'mask', 'qr', {1, 4}, None, (10**15, 10**15 + 30)),
    ]

    def test_classes_against_lucas(self):
        for name, m, mode, classes, chosen, palette, rows in self.CASES:
            with self.subTest(name):
                columns = (0, 40)
                options = ['--modulus', str(m), '--mode', mode, '--layout', 'aligned',
                           '--rows', '%d..%d' % rows, '--columns', '%d..%d' % columns]
                if classes:
                    options += ['--classes', classes]
                if palette:
                    options += ['--palette', palette]
                target = self.export(name, *options)
                want = classes_picture(rows, columns, m, mode, chosen, palette)
                self.assertPicture(decode(target), want, name)

    def test_default_palettes_change_nothing(self):
        # The defaults by name: the same bytes as without --palette.
        for mode, palette, extra in [('residues', 'wheel', []), ('valuation', 'viridis', []),
                                     ('valuation', 'viridis', ['--prime', '3'])]:
            with self.subTest(mode=mode, extra=extra):
                options = ['--modulus', '12', '--mode', mode, '--rows', '0..60', *extra]
                plain = self.export('plain.png', *options)
                named = self.export('named.png', *options, '--palette', palette)
                with open(plain, 'rb') as a, open(named, 'rb') as b:
                    self.assertEqual(a.read(), b.read())

    def test_exact_density_on_a_ramp(self):
        # --palette grey: each pixel the grey ramp at the share of its cells
        # that 3 does not divide, instead of the blend of the two colours.
        size = (40, 30)
        target = self.export('grey.png', '--modulus', '3', '--view', view_option(80, 40, '1/5'),
                             '--size', '%dx%d' % size, '--render', 'exact', '--contrast',
                             'linear', '--palette', 'grey')
        cells, counted = density_counts(Fraction(1, 2), Fraction(161, 2), '1/5', size, 3)
        want = [[grey_ramp(Fraction(counted[y][x], cells[y][x])) if cells[y][x] else WHITE
                 for x in range(size[0])] for y in range(size[1])]
        self.assertPicture(decode(target), want, 'grey.png')
        self.assertGreater(len({v for line in want for v in line}), 4)


class Options(Folder):
    def test_help(self):
        done = run(['--help'])
        self.assertEqual((done.returncode, done.stderr), (0, ''))
        for word in ['--export', '--modulus', '--rows', '--columns', '--layout', '--mode',
                     '--prime', '--foreground', '--background', '--cell', '--help',
                     '--version', '2 to 1000000', '10^18', 'centred', 'aligned', 'mask',
                     'residues', 'valuation', '.png', '.bmp', '.svg', '65536 x 65536',
                     '4 GiB', '4000000', '#000000', '#FFFFFF', 'Default: 1', '#31688E',
                     '#FDE725', 'hue wheel', 'smallest prime factor', '--progress', '--quiet',
                     'SIGHUP', 'set-user-ID', '--step', '--outside', '--view', '--size',
                     '--supersample', '--numbers', '--no-zeros', '--multiple', '#808080',
                     '#C0C0C0', 'Liberation Sans', 'centered', 'the --outside\n',
                     'truncated towards zero', '-platform NAME', 'at most once', 'SIGPIPE',
                     'append-only']:
            self.assertIn(word, done.stdout)
        # Even among other options, and without writing anything.
        self.assertEqual(run(['--export', self.path('x.png'), '--help']).returncode, 0)
        self.assertEqual(os.listdir(self.dir), [])

    def test_version(self):
        done = run(['--version'])
        self.assertEqual((done.returncode, done.stdout, done.stderr),
                         (0, 'Velmora %s\n' % VERSION, ''))

    def test_help_and_version_into_a_full_device(self):
        for option in ('--help', '--version'):
            with self.subTest(option), open('/dev/full', 'w') as full:
                done = subprocess.run([VELMORA, option], stdout=full, stderr=subprocess.PIPE,
                                      text=True, timeout=60)
                self.assertEqual(done.returncode, 1)
                self.assertEqual(done.stderr.count('\n'), 1, done.stderr)
                self.assertIn('standard output', done.stderr)
                self.assertIn(os.strerror(errno.ENOSPC), done.stderr)

    def test_leading_zeros(self):
        plain = self.export('a.bmp', '--modulus', '7', '--rows', '3..30', '--cell', '2')
        zeros = self.export('b.bmp', '--modulus', '000000000000000000007',
                            '--rows', '00000000000000000000003..0000000000000000000000030',
                            '--cell', '0002')
        with open(plain, 'rb') as a, open(zeros, 'rb') as b:
            self.assertEqual(a.read(), b.read())

    def test_value_forms(self):
        # --option value and --option=value; colours with and without #;
        # the defaults spelt out.
        plain = self.export('a.bmp', '--modulus', '7', '--rows', '0..30')
        forms = [
            ['--modulus=7', '--rows=0..30'],
            ['--rows', '0..30', '--modulus=7', '--layout=centred', '--mode', 'mask',
             '--foreground', '000000', '--background=#ffffff', '--cell=1'],
        ]
        with open(plain, 'rb') as f:
            want = f.read()
        for i, options in enumerate(forms):
            target = self.export('b%d.bmp' % i, *options)
            with open(target, 'rb') as f:
                self.assertEqual(f.read(), want, options)

    def test_default_prime_and_columns(self):
        # valuation without --prime uses the smallest prime factor of m;
        # aligned without --columns shows 0..B.
        a = decode(self.export('a.png', '--modulus', '15', '--rows', '0..40', '--mode',
                               'valuation', '--prime', '3', '--layout', 'aligned'))
        b = decode(self.export('b.png', '--modulus', '15', '--rows', '0..40', '--mode',
                               'valuation', '--layout', 'aligned', '--columns', '0..40'))
        self.assertEqual(a, b)

    def test_replaces_a_file_keeping_its_mode_and_owner(self):
        target = self.path('old.png')
        with open(target, 'wb') as f:
            f.write(b'old')
        os.chmod(target, 0o640)
        owner = (4242, 4343) if os.geteuid() == 0 else (os.getuid(), os.getgid())
        os.chown(target, *owner)
        self.export('old.png', '--modulus', '2', '--rows', '0..7')
        info = os.stat(target)
        self.assertEqual((stat.S_IMODE(info.st_mode), info.st_uid, info.st_gid),
                         (0o640, *owner))
        self.assertEqual(decode(target), expected((0, 7), 2))
        self.assertEqual(os.listdir(self.dir), ['old.png'])


# ---------------------------------------------------------------- bad input

class BadInput(Folder):
    OUT = '{out}'
    # (options, the option the message must name)
    CASES = [
        (['--bogus'], '--bogus'),
        (['stray'], 'stray'),
        (['--export', OUT, '--modulus', '7', '--rows', '0..9', '-x'], '-x'),
        (['--export', OUT, '--rows', '0..9', '--modulus'], '--modulus'),
        (['--export', OUT, '--modulus', '--rows', '0..9'], '--modulus'),
        (['--export', OUT, '--rows', '0..9', '--modulus='], '--modulus'),
        (['--export', OUT, '--rows', '0..9', '--modulus', '1'], '--modulus'),
        (['--export', OUT, '--rows', '0..9', '--modulus', '1000001'], '--modulus'),
        (['--export', OUT, '--rows', '0..9', '--modulus', '-7'], '--modulus'),
        (['--export', OUT, '--rows', '0..9', '--modulus', '7x'], '--modulus'),
        (['--export', OUT, '--modulus', '7', '--rows', '9..8'], '--rows'),
        (['--export', OUT, '--modulus', '7', '--rows', '0..1000000000000000001'], '--rows'),
        (['--export', OUT, '--modulus', '7', '--rows', '5'], '--rows'),
        (['--export', OUT, '--modulus', '7', '--rows', '-1..5'], '--rows'),
        (['--export', OUT, '--modulus', '7', '--rows', '0..99999999999999999999999'], '--rows'),
        (['--export', OUT, '--modulus', '7', '--rows', '0..9', '--layout', 'aligned',
          '--columns', '0..10'], '--columns'),
        (['--export', OUT, '--modulus', '7', '--rows', '0..9', '--layout', 'aligned',
          '--columns', '5..4'], '--columns'),
        (['--export', OUT, '--modulus', '7', '--rows', '0..9', '--columns', '0..10'],
         '--columns'),
        (['--export', OUT, '--modulus', '7', '--rows', '0..9', '--step', '0'], '--step'),
        (['--export', OUT, '--modulus', '7', '--rows', '0..9', '--step', '-2'], '--step'),
        (['--export', OUT, '--modulus', '7', '--rows', '0..9', '--outside', 'grey'],
         '--outside'),
        (['--export', OUT, '--modulus', '7', '--rows', '0..9', '--supersample', '4'],
         '--supersample'),
        (['--export', OUT, '--modulus', '7', '--rows', '0..9', '--numbers'], '--numbers'),
        (['--export', OUT, '--modulus', '7', '--rows', '0..9', '--multiple', '2'],
         '--multiple'),
        (['--export', OUT, '--modulus', '7', '--rows', '0..9', '--size', '10x10'], '--size'),
        (['--export', OUT, '--modulus', '7', '--view', '5,2@3'], '--size'),
        (['--export', OUT, '--modulus', '7', '--view', '5,2@3', '--size', '10x10', '--rows',
          '0..9'], '--view'),
        (['--export', OUT, '--modulus', '7', '--view', '5,2@0', '--size', '10x10'], '--view'),
        (['--export', OUT, '--modulus', '7', '--view', '5,2@-3', '--size', '10x10'], '--view'),
        (['--export', OUT, '--modulus', '7', '--view', '5;2@3', '--size', '10x10'], '--view'),
        (['--export', OUT, '--modulus', '7', '--view', '5,2@3', '--size', '10x0'], '--size'),
        (['--export', OUT, '--modulus', '7', '--view', '5,2', '--size', '10x10',
          '--supersample', '5'], '--supersample'),
        (['--export', OUT, '--modulus', '7', '--view', '5,2', '--size', '10x10',
          '--no-zeros'], '--no-zeros'),
        (['--export', OUT, '--modulus', '7', '--view', '5,2', '--size', '60000x10',
          '--multiple', '2'], '--multiple'),
        (['--export', OUT, '--modulus', '7', '--rows', '0..9', '--layout', 'middle'],
         '--layout'),
        (['--export', OUT, '--modulus', '7', '--rows', '0..9', '--mode', 'colour'], '--mode'),
        (['--export', OUT, '--modulus', '7', '--rows', '0..9', '--mode', 'valuation',
          '--prime', '4'], '--prime'),
        (['--export', OUT, '--modulus', '7', '--rows', '0..9', '--mode', 'valuation',
          '--prime', '1'], '--prime'),
        (['--export', OUT, '--modulus', '7', '--rows', '0..9', '--prime', '7'], '--prime'),
        (['--export', OUT, '--modulus', '7', '--rows', '0..9', '--foreground', '#12345'],
         '--foreground'),
        (['--export', OUT, '--modulus', '7', '--rows', '0..9', '--background', 'gg0000'],
         '--background'),
        (['--export', OUT, '--modulus', '7', '--rows', '0..9', '--cell', '0'], '--cell'),
        (['--export', OUT, '--modulus', '7', '--rows', '0..9', '--cell', '65537'], '--cell'),
        (['--export', OUT, '--modulus', '7', '--rows', '0..65536'], '--rows'),
        (['--export', OUT, '--modulus', '7', '--rows', '0..16384', '--cell', '4'], '--rows'),
        (['--export', OUT, '--modulus', '7', '--rows', '0..65536', '--layout', 'aligned',
          '--columns', '0..15'], '--rows'),
        (['--export', OUT, '--modulus', '7', '--rows', '100000..100009', '--layout',
          'aligned', '--columns', '0..65536'], '--columns'),
        (['--export', OUT, '--modulus', '7', '--rows', '0..9', '--progress', '--quiet'],
         '--quiet'),
        (['--export', OUT, '--modulus', '7', '--rows', '0..9', '--progress', 'yes'], 'yes'),
        (['--export', OUT, '--modulus', '7', '--rows', '100000..100009', '--layout',
          'aligned'], '--rows'),
        (['--modulus', '7', '--rows', '0..9'], '--export'),
        (['--export', OUT, '--rows', '0..9'], '--modulus'),
        (['--export', OUT, '--modulus', '7'], '--rows'),
        # An option given twice, even with the same value: which was meant
        # is not guessed, and nothing is written.
        (['--export', OUT, '--export', OUT + '2.png', '--modulus', '7', '--rows', '0..9'],
         '--export'),
        (['--export', OUT, '--modulus', '7', '--rows', '0..9', '--modulus', '7'], '--modulus'),
        (['--export', OUT, '--modulus', '7', '--rows=0..9', '--rows', '0..5'], '--rows'),
        (['--export', OUT, '--modulus', '7', '--view', '5,2@12', '--size', '10x10',
          '--numbers', '--numbers'], '--numbers'),
        (['--export', OUT, '--modulus', '7', '--rows', '0..9', '--quiet', '--quiet'],
         '--quiet'),
        (['--export', OUT + '.gif', '--animate', 'sweep', '--moduli', '2..5', '--fps', '10',
          '--fps', '20'], '--fps'),
        # Animations are at most 3840 x 2160 in every format, even where a
        # video rounds its sides down to even numbers.
        (['--export', OUT + '.mp4', '--animate', 'sweep', '--moduli', '2..3', '--size',
          '3841x2161'], '--size'),
        (['--export', OUT + '.webm', '--animate', 'sweep', '--moduli', '2..3', '--size',
          '3841x2160'], '--size'),
        (['--export', OUT + '.mp4', '--animate', 'sweep', '--moduli', '2..3', '--size',
          '3840x2161'], '--size'),
        (['--export', OUT + '.gif', '--animate', 'sweep', '--moduli', '2..3', '--size',
          '3841x2160'], '--size'),
        (['--export', OUT, '--modulus', '2', '--view', '9,4@1/4', '--size', '9x9', '--render',
          'exact', '--supersample', '2'], '--supersample'),
        (['--export', OUT, '--modulus', '2', '--view', '9,4@1/4', '--size', '9x9', '--contrast',
          'log'], '--contrast'),
        (['--export', OUT, '--modulus', '2', '--view', '9,4@1/4', '--size', '9x9', '--render',
          'precise'], '--render'),
        (['--export', OUT, '--modulus', '2', '--view', '9,4@1/4', '--size', '9x9', '--render',
          'exact', '--contrast', 'gamma'], '--contrast'),
        (['--export', OUT, '--modulus', '2', '--rows', '0..9', '--render', 'exact'], '--render'),
        (['--stats', '--modulus', '2', '--row', '9', '--render', 'exact'], '--render'),
        # Palettes where they do not fit the mode or the modulus, and
        # classes that are not residues of it.
        (['--export', OUT, '--modulus', '7', '--rows', '0..9', '--palette', 'rainbow'],
         '--palette'),
        (['--export', OUT, '--modulus', '7', '--rows', '0..9', '--mode', 'residues',
          '--palette', 'viridis'], '--palette'),
        (['--export', OUT, '--modulus', '7', '--rows', '0..9', '--mode', 'valuation',
          '--palette', 'ring'], '--palette'),
        (['--export', OUT, '--modulus', '7', '--rows', '0..9', '--palette', 'grey'],
         '--palette'),
        (['--export', OUT, '--modulus', '2', '--view', '9,4@1/4', '--size', '9x9',
          '--palette', 'magma'], '--palette'),
        (['--export', OUT, '--modulus', '6', '--view', '9,4@1/4', '--size', '9x9',
          '--render', 'exact', '--palette', 'magma'], '--palette'),
        (['--export', OUT, '--modulus', '9', '--rows', '0..9', '--mode', 'residues',
          '--palette', 'phase'], '--palette'),
        (['--export', OUT, '--modulus', '10', '--rows', '0..9', '--mode', 'residues',
          '--palette', 'okabe-ito'], '--palette'),
        (['--export', OUT, '--modulus', '100', '--rows', '0..9', '--mode', 'residues',
          '--palette', 'okabe-ito', '--classes', '1,2,3,4,5,6,7,8,9'], '--palette'),
        (['--export', OUT + '.gif', '--animate', 'sweep', '--moduli', '5..8', '--mode',
          'residues', '--palette', 'phase'], '--palette'),
        (['--export', OUT, '--modulus', '7', '--rows', '0..9', '--classes', '7'], '--classes'),
        (['--export', OUT, '--modulus', '7', '--rows', '0..9', '--classes', '1,,2'],
         '--classes'),
        (['--export', OUT, '--modulus', '7', '--rows', '0..9', '--classes', 'odd'],
         '--classes'),
        (['--export', OUT, '--modulus', '9', '--rows', '0..9', '--classes', 'qr'], '--classes'),
        (['--export', OUT, '--modulus', '7', '--rows', '0..9', '--mode', 'valuation',
          '--classes', '1'], '--classes'),
        (['--export', OUT + '.gif', '--animate', 'sweep', '--moduli', '5..8', '--classes', '1'],
         '--classes'),
        (['--stats', '--modulus', '7', '--row', '9', '--palette', 'grey'], '--palette'),
    ]

    def check(self, options, option, name='out.png'):
        args = [a.replace(self.OUT, self.path(name)) for a in options]
        done = run(args)
        self.assertEqual(done.returncode, 2, (args, done.stderr))
        self.assertEqual(done.stdout, '')
        self.assertEqual(done.stderr.count('\n'), 1, done.stderr)
        self.assertTrue(done.stderr.startswith(option) or option in done.stderr.split(':')[0],
                        done.stderr)
        self.assertEqual(os.listdir(self.dir), [], args)

    def test_refused(self):
        for options, option in self.CASES:
            with self.subTest(' '.join(options)):
                self.check(options, option)

    def test_unknown_extension(self):
        for name in ['out.jpg', 'out', 'out.png.txt', 'svg']:
            with self.subTest(name):
                self.check(['--export', self.OUT, '--modulus', '3',
                            '--rows', '0..9'], '--export', name)

    def test_svg_too_big(self):
        # Nearly every cell of these rows has a residue of its own, so the
        # file would need more than 4,000,000 elements.
        self.check(['--export', self.OUT, '--modulus', '999983', '--rows', '0..3000',
                    '--mode', 'residues'], '--export', 'big.svg')

    def test_svg_refused_as_soon_as_it_passes_the_limit(self):
        # The elements pass 4,000,000 near row 2830 of 16384, a sixth of the
        # way through counting them (the first third of the work): the
        # refusal comes there, not after counting all.
        done = run(['--export', self.path('big.svg'), '--progress'] + LONG_EXPORT)
        self.assertEqual(done.returncode, 2, done.stderr)
        *progress, message = done.stderr.rstrip('\n').split('\n')
        self.assertTrue(message.startswith('--export: '), message)
        self.assertIn('4000000', message)
        shown = [int(p) for p in re.findall(r'(\d+) %', ''.join(progress))]
        self.assertTrue(shown and max(shown) < 15, shown)
        self.assertEqual(os.listdir(self.dir), [])

    def test_svg_with_digits_refused_before_its_labels_are_made(self):
        # Digits in 15 million cells as text: refused as soon as the count
        # of labels passes the limit, without the labels made in memory (the
        # largest resident size stays far below what 4 million labels take).
        process = subprocess.Popen([VELMORA, '--export', self.path('big.svg'), '--modulus', '7',
                                    '--view', '2730,1365@12', '--size', '65536x65536',
                                    '--numbers'], stdout=subprocess.DEVNULL,
                                   stderr=subprocess.PIPE)
        stderr = process.stderr.read().decode()
        process.stderr.close()
        _, status, usage = os.wait4(process.pid, 0)
        self.assertEqual(os.waitstatus_to_exitcode(status), 2, stderr)
        self.assertEqual(stderr.count('\n'), 1, stderr)
        self.assertTrue(stderr.startswith('--export: ') and '4000000' in stderr, stderr)
        if not SANITIZED:
            self.assertLess(usage.ru_maxrss / 1024, 300,
                            'peak memory %.0f MB' % (usage.ru_maxrss / 1024))
        self.assertEqual(os.listdir(self.dir), [])

    def test_bmp_of_4_gib_refused_before_rendering(self):
        # 65536 x 65536 pixels of 24 bits: 12 GiB. One of 16 colours (4 bits
        # a pixel, 2 GiB) would be allowed.
        self.check(['--export', self.OUT, '--modulus', '999983', '--mode', 'residues',
                    '--rows', '0..65535'], '--export', 'huge.bmp')
        self.check(['--export', self.OUT, '--modulus', '999983', '--mode', 'residues',
                    '--layout', 'aligned', '--rows', '0..37837'], '--export', 'huge.bmp')

    def test_options_without_a_value(self):
        for option in ('--help', '--version', '--progress', '--quiet'):
            with self.subTest(option):
                done = run([option + '=1'])
                self.assertEqual((done.returncode, done.stdout), (2, ''))
                self.assertEqual(done.stderr, "%s: takes no value, not '1'.\n" % option)

    def test_values_shown_on_one_line(self):
        # Control characters and bytes that are not UTF-8, as the user gave
        # them, escaped; the message one line. (The last case needs the
        # atomic saves' escaping of bytes that are not UTF-8.)
        base = ['--export', self.path('out.png'), '--rows', '0..9']
        for args, shown in [
            (['--modulus', '7\n2'], "--modulus: expects a whole number from 2 to 1000000, "
                                    "not '7\\n2'."),
            (['--modulus', '7', '--layout', '\x1b[31mred\t'],
             "--layout: expects centred or aligned, not '\\x1b[31mred\\t'."),
            (['--modulus', '7', '--bo\rgus'], '--bo\\rgus: unknown option'),
            (['--modulus', '7', 'stray\nline'], "'stray\\nline': not an option"),
            (['--modulus', '7', '--mode', b'r\xe9sidus'],
             "--mode: expects mask, residues or valuation, not 'r\\xe9sidus'."),
        ]:
            with self.subTest(shown):
                done = subprocess.run([VELMORA] + base + args, capture_output=True, timeout=60)
                self.assertEqual(done.returncode, 2)
                self.assertEqual(done.stderr.count(b'\n'), 1, done.stderr)
                self.assertIn(shown.encode(), done.stderr)
        self.assertEqual(os.listdir(self.dir), [])

    def test_one_cell(self):
        # --cell 65536 allows one cell each way: "1 cell", not "1 cells".
        done = run(['--export', self.path('out.png'), '--modulus', '7', '--rows', '0..1',
                    '--cell', '65536'])
        self.assertEqual(done.returncode, 2)
        self.assertIn('at most 1 cell each way', done.stderr)
        self.assertIn('at most 2 cells each way', run(
            ['--export', self.path('out.png'), '--modulus', '7', '--rows', '0..2',
             '--cell', '32768']).stderr)


# ---------------------------------------------------------------- failures

class Failures(Folder):
    def test_folder_that_does_not_exist(self):
        # Said at once, before any work: no progress is ever shown, however
        # long the picture would take (an SVG file's elements are not counted
        # either).
        for name in ('missing/out.png', 'missing/out.svg'):
            with self.subTest(name):
                target = self.path(name)
                done = run(['--export', target, '--progress'] + LONG_EXPORT)
                self.assertEqual((done.returncode, done.stderr),
                                 (1, 'Cannot create file %s: %s.\n'
                                  % (target, os.strerror(errno.ENOENT))))
                self.assertEqual(os.listdir(self.dir), [])

    def test_file_size_limit(self):
        # A file size limit makes the write fail: one line that names the
        # file and the reason, the old file unchanged, no temporary file.
        # Python ignores SIGXFSZ and its children would inherit that: the
        # signal's default action (ending the program) is put back, so that
        # the program must deal with it itself. (Needs the atomic saves'
        # handling of the limit.)
        def limited():
            signal.signal(signal.SIGXFSZ, signal.SIG_DFL)
            resource.setrlimit(resource.RLIMIT_FSIZE, (20000, 20000))

        for extension in ('bmp', 'png', 'svg'):
            with self.subTest(extension):
                self.fresh()
                target = self.path('old.' + extension)
                with open(target, 'wb') as f:
                    f.write(b'old contents')
                done = run(['--export', target, '--modulus', '999983', '--rows', '0..299',
                            '--mode', 'residues'], preexec_fn=limited)
                self.assertEqual((done.returncode, done.stderr),
                                 (1, 'Cannot write file %s: %s.\n'
                                  % (target, os.strerror(errno.EFBIG))))
                with open(target, 'rb') as f:
                    self.assertEqual(f.read(), b'old contents')
                self.assertEqual(os.listdir(self.dir), ['old.' + extension])

    def append_only_folder(self):
        """A folder in which files can be created but never renamed or
        removed (chattr +a): here, or on a small ext4 file system of its own
        where this one has no such flag (tmpfs, overlayfs)."""
        folder = self.path('log')
        os.mkdir(folder)
        if subprocess.run(['chattr', '+a', folder], capture_output=True).returncode != 0:
            image, mounted = self.path('ext4.img'), self.path('mounted')
            os.mkdir(mounted)
            with open(image, 'wb') as f:
                f.truncate(4 << 20)
            if (os.geteuid() != 0
                    or subprocess.run(['mkfs.ext4', '-q', image], capture_output=True).returncode
                    or subprocess.run(['mount', '-o', 'loop', image, mounted],
                                      capture_output=True).returncode):
                self.skipTest('no file system with append-only folders here (chattr +a)')
            self.addCleanup(subprocess.run, ['umount', mounted], capture_output=True)
            folder = os.path.join(mounted, 'log')
            os.mkdir(folder)
            subprocess.run(['chattr', '+a', folder], check=True, capture_output=True)
        self.addCleanup(subprocess.run, ['chattr', '-a', folder], capture_output=True)
        return folder

    def test_append_only_folder_is_refused_before_writing(self):
        # A temporary file there would stay for good: refused in one line
        # that names the cause, the folder as it was, new names and old
        # files, pictures and animations alike.
        folder = self.append_only_folder()
        with open(os.path.join(folder, 'old.png'), 'wb') as f:
            f.write(b'old')
        for name, options in [
                ('new.png', ['--modulus', '3', '--rows', '0..8']),
                ('old.png', ['--modulus', '3', '--rows', '0..8']),
                ('new.svg', ['--modulus', '3', '--view', '4,2@12', '--size', '40x30',
                             '--numbers']),
                ('new.gif', ['--animate', 'sweep', '--moduli', '2..3', '--size', '32x24'])]:
            with self.subTest(name):
                target = os.path.join(folder, name)
                done = run(['--export', target] + options)
                self.assertEqual((done.returncode, done.stdout), (1, ''))
                self.assertEqual(done.stderr,
                                 'Cannot create file %s: its folder is append-only (chattr +a), '
                                 'where a file can be neither replaced nor removed.\n' % target)
                self.assertEqual(os.listdir(folder), ['old.png'])
                with open(os.path.join(folder, 'old.png'), 'rb') as f:
                    self.assertEqual(f.read(), b'old')

    def test_fifo_is_not_replaced(self):
        target = self.path('pipe.png')
        os.mkfifo(target)
        done = run(['--export', target, '--modulus', '2', '--rows', '0..7'])
        self.assertEqual(done.returncode, 1)
        self.assertTrue(done.stderr.startswith('Cannot create file %s: ' % target), done.stderr)
        self.assertEqual(done.stderr.count('\n'), 1, done.stderr)
        self.assertTrue(stat.S_ISFIFO(os.lstat(target).st_mode))
        self.assertEqual(os.listdir(self.dir), ['pipe.png'])

    def test_links(self):
        # A link to a file has the file replaced and stays a link; a link to
        # nothing and a loop of links are refused and left as they were.
        # (Needs the atomic saves' handling of links.)
        for extension in ('png', 'bmp', 'svg'):
            with self.subTest(extension):
                self.fresh()
                name = 'out.' + extension
                os.symlink('target.' + extension, self.path(name))
                done = run(['--export', self.path(name), '--modulus', '3', '--rows', '0..8'])
                self.assertEqual((done.returncode, done.stderr),
                                 (1, 'Cannot create file %s: %s.\n'
                                  % (self.path(name), os.strerror(errno.ENOENT))))
                self.assertEqual(sorted(os.listdir(self.dir)), [name])
                self.assertEqual(os.readlink(self.path(name)), 'target.' + extension)

                os.unlink(self.path(name))
                os.symlink('loop.' + extension, self.path(name))
                os.symlink(name, self.path('loop.' + extension))
                done = run(['--export', self.path(name), '--modulus', '3', '--rows', '0..8'])
                self.assertEqual((done.returncode, done.stderr),
                                 (1, 'Cannot create file %s: %s.\n'
                                  % (self.path(name), os.strerror(errno.ELOOP))))
                self.assertEqual(sorted(os.listdir(self.dir)), sorted([name, 'loop.' + extension]))
                self.assertEqual(os.readlink(self.path(name)), 'loop.' + extension)
                os.unlink(self.path('loop.' + extension))

                with open(self.path('target.' + extension), 'wb') as f:
                    f.write(b'old')
                os.unlink(self.path(name))
                os.symlink('target.' + extension, self.path(name))
                self.export(name, '--modulus', '3', '--rows', '0..8')
                self.assertEqual(os.readlink(self.path(name)), 'target.' + extension)
                self.assertEqual(decode(self.path('target.' + extension)), expected((0, 8), 3))
                self.assertEqual(sorted(os.listdir(self.dir)), sorted([name, 'target.' + extension]))

    def start_long_export(self, target, preexec_fn=no_core_dumps):
        """Starts a long export and returns once it is writing its file.

        The program says how far it is with --progress; it reports only while
        it writes the temporary file (an SVG file's elements are counted
        first, the first third of the work). Waiting for that report is
        waiting for an event, however fast or slow the machine."""
        options = LONG_EXPORT
        if target.endswith('.svg'):
            # Within the limit of elements, and long enough to write.
            options = ['--modulus', '2', '--rows', '0..8191']
        elif target.endswith(('.mp4', '.webm', '.gif')):
            options = ['--animate', 'flight', '--modulus', '3', '--to', '1000000,500000@1',
                       '--seconds', '600', '--size', '320x240']
        process = subprocess.Popen([VELMORA, '--export', target, '--progress'] + options,
                                   stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                                   preexec_fn=preexec_fn)
        writing = 34 if target.endswith('.svg') else 0
        seen = b''
        while True:
            chunk = os.read(process.stderr.fileno(), 4096)
            if not chunk:
                self.fail('the export ended before it was written: %r' % seen)
            seen += chunk
            shown = [int(p) for p in re.findall(rb'(\d+) %', seen)]
            if shown and max(shown) >= writing:
                return process

    def test_interrupted_export_leaves_no_temporary_file(self):
        # Ctrl+C, SIGTERM, a closed terminal (SIGHUP) and SIGQUIT during the
        # write: the program ends as the signal would end it, the old file
        # unchanged and no temporary file left. (SIGHUP and SIGQUIT need the
        # atomic saves' handling of them.)
        for sig, extension in [(signal.SIGTERM, 'png'), (signal.SIGINT, 'png'),
                               (signal.SIGHUP, 'png'), (signal.SIGQUIT, 'png'),
                               (signal.SIGHUP, 'bmp'), (signal.SIGHUP, 'svg')]:
            with self.subTest('%s %s' % (signal.Signals(sig).name, extension)):
                self.fresh()
                target = self.path('big.' + extension)
                with open(target, 'wb') as f:
                    f.write(b'old')
                process = self.start_long_export(target)
                process.send_signal(sig)
                process.stderr.close()
                self.assertEqual(process.wait(), -sig)
                self.assertEqual(os.listdir(self.dir), ['big.' + extension])
                with open(target, 'rb') as f:
                    self.assertEqual(f.read(), b'old')

    def test_every_ending_signal_leaves_no_temporary_file(self):
        # Every signal whose default action ends the program, however it
        # comes: a reader of the progress that goes away (SIGPIPE, as with
        # `| head`), a CPU time limit (SIGXCPU, as with `ulimit -t`), or one
        # sent by another process. The program ends as the signal would end
        # it, the old file unchanged and no temporary file left; stills and
        # animations alike.
        def cpu_limit(process):
            # A soft limit of one second of CPU time, which the export passes
            # (or has passed) while it writes; no hard limit.
            resource.prlimit(process.pid, resource.RLIMIT_CPU, (1, resource.RLIM_INFINITY))

        for how, sig, extension in [
                ('reader gone', signal.SIGPIPE, 'png'), ('reader gone', signal.SIGPIPE, 'mp4'),
                ('reader gone', signal.SIGPIPE, 'gif'), ('CPU limit', signal.SIGXCPU, 'png'),
                ('sent', signal.SIGALRM, 'png'), ('sent', signal.SIGUSR1, 'png'),
                ('sent', signal.SIGUSR2, 'bmp'), ('sent', signal.SIGVTALRM, 'svg'),
                ('sent', signal.SIGPROF, 'png'), ('sent', signal.SIGXFSZ, 'png'),
                ('sent', signal.SIGXCPU, 'webm'), ('sent', signal.SIGRTMIN, 'png'),
                ('sent', signal.SIGABRT, 'png')]:
            with self.subTest('%s %s %s' % (how, signal.Signals(sig).name, extension)):
                self.fresh()
                target = self.path('big.' + extension)
                with open(target, 'wb') as f:
                    f.write(b'old')
                process = self.start_long_export(target)
                if how == 'reader gone':
                    process.stderr.close()
                    process.wait()
                else:
                    if how == 'CPU limit':
                        cpu_limit(process)
                    else:
                        process.send_signal(sig)
                    process.communicate()  # reading its progress meanwhile
                self.assertEqual(process.returncode, -sig)
                self.assertEqual(os.listdir(self.dir), ['big.' + extension])
                with open(target, 'rb') as f:
                    self.assertEqual(f.read(), b'old')

    def test_ignored_hangup_stays_ignored(self):
        # Started with SIGHUP ignored (nohup): a hangup during the write
        # changes nothing, and SIGTERM, which comes after it, ends the export.
        # (Needs the atomic saves' handling of signals.)
        def ignore_hangups():
            no_core_dumps()
            signal.signal(signal.SIGHUP, signal.SIG_IGN)

        target = self.path('big.png')
        process = self.start_long_export(target, ignore_hangups)
        process.send_signal(signal.SIGHUP)
        process.send_signal(signal.SIGTERM)
        process.stderr.close()
        self.assertEqual(process.wait(), -signal.SIGTERM)
        self.assertEqual(os.listdir(self.dir), [])


# ---------------------------------------------------------------- names

class Names(Folder):
    def test_names_are_bytes(self):
        # A name that is not UTF-8 writes that file, not the one whose name
        # holds U+FFFD where the byte was. (Needs the atomic saves' names as
        # bytes.)
        folder = os.fsencode(self.dir)
        other = os.path.join(folder, b'caf\xef\xbf\xbd.png')
        with open(other, 'wb') as f:
            f.write(b'old')
        for name in (b'caf\xe9.png', b'caf\xe9.bmp', b'caf\xe9.svg'):
            with self.subTest(name):
                target = os.path.join(folder, name)
                done = subprocess.run([VELMORA, '--export', target, '--modulus', '2',
                                       '--rows', '0..7'], capture_output=True, timeout=60)
                self.assertEqual((done.returncode, done.stderr), (0, b''))
                with open(other, 'rb') as f:
                    self.assertEqual(f.read(), b'old')
                self.assertEqual(self.decode_bytes(target), expected((0, 7), 2))
        self.assertEqual(sorted(os.listdir(folder)),
                         sorted([b'caf\xef\xbf\xbd.png', b'caf\xe9.png', b'caf\xe9.bmp',
                                 b'caf\xe9.svg']))

    @staticmethod
    def decode_bytes(path):
        with open(path, 'rb') as f:
            data = f.read()
        if path.endswith(b'.png'):
            return decode_png(data)
        if path.endswith(b'.bmp'):
            return decode_bmp(data)
        return decode_svg(data.decode('utf-8'))[0]

    def test_long_names(self):
        # Every name the file system takes works, up to 255 bytes, new or
        # replacing a file; one byte more is refused in one line. (Needs the
        # atomic saves' short temporary names.)
        limit = os.pathconf(self.dir, 'PC_NAME_MAX')
        self.assertEqual(limit, 255, 'this test expects names of up to 255 bytes')
        for extension in ('png', 'bmp', 'svg'):
            for length in range(248, 256):
                name = 'x' * (length - 4) + '.' + extension
                with self.subTest(name='%d bytes, .%s' % (length, extension)):
                    self.fresh()
                    for replacing in (False, True):
                        if replacing:
                            with open(self.path(name), 'wb') as f:
                                f.write(b'old')
                        target = self.export(name, '--modulus', '3', '--rows', '0..8')
                        self.assertEqual(decode(target), expected((0, 8), 3))
                        self.assertEqual(os.listdir(self.dir), [name])
            with self.subTest(name='256 bytes, .%s' % extension):
                self.fresh()
                target = self.path('x' * 252 + '.' + extension)
                done = run(['--export', target, '--modulus', '3', '--rows', '0..8'])
                self.assertEqual((done.returncode, done.stderr),
                                 (1, 'Cannot create file %s: %s.\n'
                                  % (target, os.strerror(errno.ENAMETOOLONG))))
                self.assertEqual(os.listdir(self.dir), [])

    def test_names_in_messages_on_one_line(self):
        # A name with a newline, or bytes that are not UTF-8, in a message:
        # escaped. (The second needs the atomic saves' escaping.)
        for folder, shown in [(b'new\nline', b'new\\nline'), (b'caf\xe9', b'caf\\xe9')]:
            with self.subTest(shown):
                target = os.path.join(os.fsencode(self.dir), folder, b'out.png')
                done = subprocess.run([VELMORA, '--export', target, '--modulus', '2',
                                       '--rows', '0..7'], capture_output=True, timeout=60)
                self.assertEqual(done.returncode, 1)
                self.assertEqual(done.stderr,
                                 b'Cannot create file %s/%s/out.png: %s.\n'
                                 % (os.fsencode(self.dir), shown,
                                    os.strerror(errno.ENOENT).encode()))


# ---------------------------------------------------------------- limits

class Limits(Folder):
    def test_longest_sides(self):
        # 65536 pixels a side, across and down, as PNG and BMP.
        for rows, columns in [((65520, 65535), (0, 65535)), ((0, 65535), (0, 15))]:
            want = parity(rows, columns)
            for extension in ('png', 'bmp'):
                name = '%dx%d.%s' % (len(want[0]), len(want), extension)
                with self.subTest(name):
                    target = self.export(name, '--modulus', '2', '--layout', 'aligned',
                                         '--rows', '%d..%d' % rows,
                                         '--columns', '%d..%d' % columns)
                    self.assertPicture(decode(target), want, name)
                    os.unlink(target)

    def test_memory_does_not_grow_with_the_picture(self):
        # The largest resident size of exports of 268 million pixels stays
        # far below the size of their pixels (256 MB at one byte a pixel,
        # 768 MB at three), and below the 300 MB the manual promises with
        # room to spare: a buffer made afresh for every strip on whichever
        # thread asked once stayed behind in each thread's heap (297 MB on
        # 15 cores).
        for name, options in [
            ('wide.png', ['--modulus', '2', '--layout', 'aligned', '--rows', '61440..65535',
                          '--columns', '0..65535']),
            ('full.bmp', ['--modulus', '999983', '--mode', 'residues', '--layout', 'aligned',
                          '--rows', '0..16383', '--columns', '0..16383']),
        ]:
            with self.subTest(name):
                process = subprocess.Popen([VELMORA, '--export', self.path(name)] + options,
                                           stderr=subprocess.PIPE)
                stderr = process.stderr.read()
                _, status, usage = os.wait4(process.pid, 0)
                process.returncode = os.waitstatus_to_exitcode(status)
                process.stderr.close()
                self.assertEqual((process.returncode, stderr), (0, b''))
                peak = usage.ru_maxrss / 1024  # MB
                os.unlink(self.path(name))
                if not SANITIZED:
                    self.assertLess(peak, 200, 'peak memory %.0f MB' % peak)


    def test_memory_limit_is_one_line(self):
        # Under a limit of address space (ulimit -v) that the export passes
        # at one point or another: it either succeeds, or ends with status 1
        # and one line of its own that says memory ran out (or which library
        # could not be mapped), never the libraries' own lines (x264's
        # "malloc ... failed", Fontconfig's) nor an abort.
        if SANITIZED:
            self.skipTest('the address sanitizer needs far more address space')
        flight = ['--animate', 'flight', '--modulus', '3', '--to', '1000000,500000@1',
                  '--seconds', '1', '--size', '1280x720']
        still = ['--modulus', '7', '--view', '40,20@24', '--size', '200x200', '--numbers']
        for name, options, limits in [('o.mp4', flight, (250, 300, 350, 400, 450)),
                                      ('o.webm', flight, (250, 300, 350, 400)),
                                      # Every megabyte: where painting
                                      # the digits runs out depends on the
                                      # number of threads, and the window
                                      # is a megabyte or two wide.
                                      ('o.png', still, range(80, 141)),
                                      ('o.svg', still, range(80, 141))]:
            for megabytes in limits:
                with self.subTest(name=name, limit='%d MB' % megabytes):
                    self.fresh()
                    def limit(kb=megabytes * 1000):
                        no_core_dumps()
                        resource.setrlimit(resource.RLIMIT_AS, (kb * 1024, kb * 1024))
                    done = run(['--export', self.path(name), '--quiet'] + options,
                               preexec_fn=limit)
                    self.assertIn(done.returncode, (0, 1), done.stderr)
                    if done.returncode == 0:
                        self.assertEqual(done.stderr, '')
                        continue
                    self.assertEqual(done.stderr.count('\n'), 1, done.stderr)
                    self.assertTrue('out of memory' in done.stderr
                                    or 'failed to map segment' in done.stderr, done.stderr)
                    self.assertEqual(os.listdir(self.dir), [])


def read_to_the_end(master):
    """What a terminal shows until its other side is closed."""
    shown = b''
    while True:
        try:
            chunk = os.read(master, 4096)
        except OSError:  # the terminal's other side is closed
            break
        if not chunk:
            break
        shown += chunk
    return shown


# ---------------------------------------------------------------- progress

class Progress(Folder):
    OPTIONS = ['--modulus', '999983', '--mode', 'residues', '--rows', '0..511']

    def test_progress_into_a_pipe(self):
        # --progress: a line updated in place (carriage returns), the part
        # done going up to 100 %, and the line ended at the end.
        target = self.path('out.png')
        done = subprocess.run([VELMORA, '--export', target, '--progress'] + self.OPTIONS,
                              capture_output=True, timeout=600)
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertTrue(done.stderr.startswith(b'\r') and done.stderr.endswith(b'\n'),
                        done.stderr)
        self.assertEqual(done.stderr.count(b'\n'), 1)
        shown = [int(p) for p in re.findall(rb'(\d+) %', done.stderr)]
        self.assertEqual(shown, sorted(shown))
        self.assertIn(b'100 %', done.stderr.split(b'\r')[-1])
        self.assertEqual(decode(target), expected((0, 511), 999983, 'residues'))

    def test_no_progress_into_a_pipe_or_with_quiet(self):
        for extra in ([], ['--quiet']):
            with self.subTest(extra):
                done = run(['--export', self.path('out.png')] + extra + self.OPTIONS)
                self.assertEqual((done.returncode, done.stderr), (0, ''))

    def on_a_terminal(self, args):
        """Runs the program with a terminal for standard error: its status
        and what it wrote there."""
        try:
            master, slave = pty.openpty()
        except OSError as error:
            self.skipTest('no terminal to be had here: %s' % error)
        try:
            process = subprocess.Popen([VELMORA] + args, stdout=subprocess.DEVNULL,
                                       stderr=slave)
            os.close(slave)
            shown = read_to_the_end(master)
            return process.wait(timeout=600), shown
        finally:
            os.close(master)

    def test_on_a_terminal(self):
        # The bar is drawn over itself and erased at the end: nothing is
        # left on the line. --quiet leaves out the bar, not the errors.
        status, shown = self.on_a_terminal(['--export', self.path('out.png'), '--progress']
                                           + self.OPTIONS)
        self.assertEqual(status, 0)
        self.assertIn(b'%', shown)
        self.assertNotIn(b'\n', shown)
        self.assertTrue(re.fullmatch(rb'.*\r *\r', shown, re.S), shown)

        target = self.path('missing/out.png')
        status, shown = self.on_a_terminal(['--export', target, '--quiet'] + self.OPTIONS)
        self.assertEqual((status, shown), (1, b'Cannot create file %s: %s.\r\n'
                                           % (target.encode(),
                                              os.strerror(errno.ENOENT).encode())))


    def test_interrupted_on_a_terminal(self):
        # Ctrl+C during an export: the bar is erased from the line as at the
        # end of the work, and the export ends as SIGINT ends it.
        try:
            master, slave = pty.openpty()
        except OSError as error:
            self.skipTest('no terminal to be had here: %s' % error)
        try:
            process = subprocess.Popen([VELMORA, '--export', self.path('big.png'), '--progress']
                                       + LONG_EXPORT, stdout=subprocess.DEVNULL, stderr=slave,
                                       preexec_fn=no_core_dumps)
            os.close(slave)
            shown = b''
            while b'%' not in shown:
                shown += os.read(master, 4096)
            process.send_signal(signal.SIGINT)
            shown += read_to_the_end(master)
            self.assertEqual(process.wait(timeout=600), -signal.SIGINT)
        finally:
            os.close(master)
        self.assertTrue(re.fullmatch(rb'.*\r *\r', shown, re.S), shown[-200:])
        self.assertEqual(os.listdir(self.dir), [])


# ---------------------------------------------------------------- no display

class NoDisplay(Folder):
    def environment(self, **extra):
        env = {k: v for k, v in os.environ.items()
               if k not in ('DISPLAY', 'WAYLAND_DISPLAY', 'QT_QPA_PLATFORM')}
        env.update(extra)
        return env

    def dead_display(self):
        n = next(n for n in range(90, 200) if not os.path.exists('/tmp/.X11-unix/X%d' % n)
                 and not os.path.exists('/tmp/.X%d-lock' % n))
        return ':%d' % n

    def test_window_needs_a_display(self):
        for env in (self.environment(), self.environment(DISPLAY=self.dead_display())):
            with self.subTest(env.get('DISPLAY', 'unset')):
                done = run([], env=env)
                self.assertEqual(done.returncode, 1)
                self.assertEqual(done.stdout, '')
                self.assertEqual(done.stderr.count('\n'), 1, done.stderr)
                self.assertIn('graphical display', done.stderr)
                self.assertIn('--export', done.stderr)

    def test_export_needs_no_display(self):
        target = self.path('out.bmp')
        for env in (self.environment(), self.environment(DISPLAY=self.dead_display())):
            done = run(['--export', target, '--modulus', '3', '--rows', '0..26'], env=env)
            self.assertEqual((done.returncode, done.stderr), (0, ''))
            self.assertEqual(decode(target), expected((0, 26), 3))

    def test_chosen_platform_is_honoured(self):
        # A platform the user named that Qt does not have: one line that
        # names the setting, instead of Qt's abort.
        no_core = lambda: resource.setrlimit(resource.RLIMIT_CORE, (0, 0))
        done = run([], env=self.environment(QT_QPA_PLATFORM='no-such-platform'),
                   preexec_fn=no_core)
        self.assertEqual(done.returncode, 1)
        self.assertEqual(done.stderr.count('\n'), 1, done.stderr)
        self.assertIn('QT_QPA_PLATFORM=no-such-platform', done.stderr)


if __name__ == '__main__':
    unittest.main()
