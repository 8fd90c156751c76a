#!/usr/bin/env python3
"""--stats, run as a user runs it.

    test_stats.py VELMORA [unittest arguments]

The three formats are read here line by line (CSV split at commas, text by
its columns, JSON by Python's own parser) and checked against cells counted
one by one from exact binomial coefficients (math.comb) for small rows, and
against figures worked out by other means for rows near 10^18. Shares are
checked against exact fractions.
"""

import json
import math
import re
import subprocess
import sys
import unittest
from fractions import Fraction

VELMORA = sys.argv[1]
del sys.argv[1:2]
R = 10**18


def run(args):
    return subprocess.run([VELMORA] + args, capture_output=True, text=True, timeout=300)


def stats(args, form):
    result = run(['--stats', '--stats-format', form] + args)
    if result.returncode != 0:
        raise AssertionError('exit %d: %s' % (result.returncode, result.stderr))
    return result.stdout


TABLES = {}


def csv_table(args):
    """{quantity: (value, share)} from the CSV output (once per arguments)."""
    if tuple(args) in TABLES:
        return TABLES[tuple(args)]
    lines = stats(args, 'csv').splitlines()
    assert lines[0] == 'quantity,value,share', lines[0]
    table = {}
    for line in lines[1:]:
        quantity, value, share = line.split(',')
        table[quantity] = (value, share)
    TABLES[tuple(args)] = table
    return table


def factorise(m):
    out, p = [], 2
    while p * p <= m:
        e = 0
        while m % p == 0:
            m //= p
            e += 1
        if e:
            out.append((p, e))
        p += 1
    if m > 1:
        out.append((m, 1))
    return out


def exponent(c, p):
    e = 0
    while c % p == 0:
        c //= p
        e += 1
    return e


def brute(m, cells, whole=True):
    """Counts over (n, k) cells, from exact binomials: for a prime power p^e
    the exponents of p (every one met for whole rows, those below e
    otherwise), for a prime below 32768 and whole rows the residues."""
    powers = factorise(m)
    out = {'cells': 0, 'not_divisible': 0}
    if len(powers) == 1 and not whole:
        for j in range(powers[0][1]):
            out['valuation_%d' % j] = 0
    for n, k in cells:
        c = math.comb(n, k)
        out['cells'] += 1
        if c % m:
            out['not_divisible'] += 1
        if len(powers) == 1:
            p, e = powers[0]
            key = 'valuation_%d' % exponent(c, p)
            if whole or key in out:
                out[key] = out.get(key, 0) + 1
            if e == 1 and whole and p < 32768:
                key = 'residue_%d' % (c % m)
                out[key] = out.get(key, 0) + 1
    met = [int(key[10:]) for key in out if key.startswith('valuation_')]
    for j in range(max(met, default=-1)):
        out.setdefault('valuation_%d' % j, 0)
    if len(powers) == 1 and whole and not met:
        out['valuation_0'] = 0
    out['divisible'] = out['cells'] - out['not_divisible']
    return out


def region(rows, columns=None, layout='centred'):
    a, b = rows
    for n in range(a, b + 1):
        for k in range(n + 1):
            if columns is None:
                yield n, k
            elif layout == 'aligned':
                if columns[0] <= k <= columns[1]:
                    yield n, k
            else:
                # --export's centred band: picture column j is layout column
                # C + j - floor((B + 1) / 2), 0 under the apex.
                x = k - (n + 1) // 2 + (b + 1) // 2
                if columns[0] <= x <= columns[1]:
                    yield n, k


def rounded(fraction, decimals=12):
    """Half away from zero, as text."""
    scaled = fraction * 10**decimals
    whole = math.floor(scaled)
    if scaled - whole >= Fraction(1, 2):
        whole += 1
    text = str(whole).rjust(decimals + 1, '0')
    return text[:-decimals] + '.' + text[-decimals:]


class Small(unittest.TestCase):
    """Rows, bands and views small enough to count by hand, every format."""

    CASES = [
        (['--row', '10'], 3, (10, 10), None, 'centred'),
        (['--row', '0'], 7, (0, 0), None, 'centred'),
        (['--row', '100'], 7, (100, 100), None, 'centred'),
        (['--row', '63'], 8, (63, 63), None, 'centred'),
        (['--rows', '0..99'], 2, (0, 99), None, 'centred'),
        (['--rows', '20..80'], 9, (20, 80), None, 'centred'),
        (['--rows', '0..59'], 6, (0, 59), None, 'centred'),
        (['--rows', '30..90', '--columns', '5..40', '--layout', 'aligned'], 4, (30, 90), (5, 40), 'aligned'),
        (['--rows', '30..90', '--columns', '5..40'], 27, (30, 90), (5, 40), 'centred'),
        (['--rows', '10..70', '--columns', '0..35'], 30, (10, 70), (0, 35), 'centred'),
        (['--rows', '10..70', '--columns', '3..64', '--layout', 'aligned'], 12, (10, 70), (3, 64), 'aligned'),
    ]

    def test_csv(self):
        for args, m, rows, columns, layout in self.CASES:
            with self.subTest(args=args, m=m):
                table = csv_table(args + ['--modulus', str(m)])
                truth = brute(m, region(rows, columns, layout), columns is None)
                self.assertEqual(table['exact'], ('true', ''))
                self.assertEqual(table['modulus'], (str(m), ''))
                cells = truth['cells']
                for quantity, value in truth.items():
                    self.assertEqual(table[quantity][0], str(value), quantity)
                    self.assertEqual(table[quantity][1], rounded(Fraction(value, cells)), quantity)
                self.assertEqual(set(table), set(truth) | {'modulus', 'exact'})

    def test_text_and_json(self):
        for args, m, rows, columns, layout in self.CASES[::3]:
            with self.subTest(args=args, m=m):
                truth = brute(m, region(rows, columns, layout), columns is None)
                text = stats(args + ['--modulus', str(m)], 'text').splitlines()
                self.assertEqual(text[-1], 'exact')
                cells = [line for line in text if line.startswith('cells ')][0]
                # Digits grouped by spaces, then the share.
                match = re.fullmatch(r'cells\s+([\d ]+?)\s+(\d+\.\d{12})', cells)
                self.assertTrue(match, cells)
                self.assertEqual(int(match.group(1).replace(' ', '')), truth['cells'])
                self.assertEqual(match.group(2), '1.000000000000')
                undivided = [line for line in text if line.startswith('not divisible by %d ' % m)][0]
                self.assertEqual(int(re.split(r'\s{2,}', undivided)[1].replace(' ', '')),
                                 truth['not_divisible'])

                document = json.loads(stats(args + ['--modulus', str(m)], 'json'))
                self.assertIs(document['exact'], True)
                self.assertEqual(document['modulus'], m)
                self.assertEqual(document['cells']['count'], str(truth['cells']))
                self.assertEqual(document['not_divisible']['count'], str(truth['not_divisible']))
                if len(factorise(m)) == 1:
                    exponents = [entry['exponent'] for entry in document['valuations']]
                    self.assertEqual(exponents, list(range(len(exponents))))
                    for j, entry in enumerate(document['valuations']):
                        self.assertEqual(entry['count'], str(truth.get('valuation_%d' % j, 0)))

    def test_view(self):
        # The cells whose centres lie in the picture: the middle of cell
        # (n, k) at the middle, W / Z cells across, H / Z down (odd sizes
        # and whole cells per pixel, so the edges fall on cell edges).
        for n, k, zoom, w, h, m in [(40, 18, '1', 21, 15, 5), (60, 10, '1/3', 7, 9, 4),
                                    (6, 3, '2', 31, 11, 6), (90, 45, '1', 41, 41, 12)]:
            with self.subTest(n=n, k=k, zoom=zoom, m=m):
                per = Fraction(zoom)
                half_w, half_h = Fraction(w, 2) / per, Fraction(h, 2) / per
                column = k - (n + 1) // 2
                cells = []
                for row in range(max(0, math.floor(n + Fraction(1, 2) - half_h)),
                                 math.ceil(n + Fraction(1, 2) + half_h)):
                    if not (n + Fraction(1, 2) - half_h <= row + Fraction(1, 2) < n + Fraction(1, 2) + half_h):
                        continue
                    for kk in range(row + 1):
                        x = kk - (row + 1) // 2
                        if column + Fraction(1, 2) - half_w <= x + Fraction(1, 2) < column + Fraction(1, 2) + half_w:
                            cells.append((row, kk))
                truth = brute(m, cells)
                table = csv_table(['--view', '%d,%d@%s' % (n, k, zoom), '--size', '%dx%d' % (w, h),
                                   '--modulus', str(m)])
                self.assertEqual(table['cells'][0], str(truth['cells']))
                self.assertEqual(table['not_divisible'][0], str(truth['not_divisible']))


class Deep(unittest.TestCase):
    """Rows near 10^18 against figures worked out by other means."""

    def test_rows(self):
        cases = [
            (['--row', str(R)], 2, 'not_divisible', str(2**bin(R).count('1'))),
            (['--row', str(R)], 999983, 'not_divisible', '443596608'),
            (['--row', str(R)], 999983, 'residue_1', '480'),
            (['--row', str(R)], 999983, 'residue_999982', '400'),
            (['--row', str(R)], 2**19, 'not_divisible', '215161282670080'),
            (['--rows', '0..%d' % (R - 1)], 2, 'not_divisible', '28592724244560629985000231705'),
            (['--rows', '0..%d' % (R - 1)], 999983, 'not_divisible',
             '124987626173320038662299584292710432'),
            (['--rows', '0..%d' % (R - 1)], 2**19, 'not_divisible',
             '30619081534782337638003490666403971'),
        ]
        for args, m, quantity, figure in cases:
            with self.subTest(args=args, m=m, quantity=quantity):
                table = csv_table(args + ['--modulus', str(m)])
                self.assertEqual(table[quantity][0], figure)
                self.assertEqual(table['exact'][0], 'true')
                self.assertEqual(table[quantity][1],
                                 rounded(Fraction(int(figure), int(table['cells'][0]))))
        # The cells of the first 10^18 rows, in JSON as a string.
        document = json.loads(stats(['--rows', '0..%d' % (R - 1), '--modulus', '4'], 'json'))
        self.assertEqual(document['cells']['count'], str(R * (R + 1) // 2))
        self.assertEqual(document['not_divisible']['count'], '218264398042699731799620092808')

    def test_estimate(self):
        # Rows near 10^18, about the left end: 2 and 3 both leave cells, so
        # mod 6 only an estimate, within the counts for 2 and for 3.
        view = ['--view', '%d,%d@1/1000000000' % (R - 10**12, 0), '--size', '1001x1001']
        six = csv_table(view + ['--modulus', '6'])
        two = csv_table(view + ['--modulus', '2'])
        three = csv_table(view + ['--modulus', '3'])
        self.assertEqual(six['exact'][0], 'false')
        a, b = int(two['not_divisible'][0]), int(three['not_divisible'][0])
        low, high = int(six['low'][0]), int(six['high'][0])
        self.assertTrue(a > 0 and b > 0)
        self.assertTrue(max(a, b) <= low <= int(six['not_divisible'][0]) <= high <= a + b)
        text = stats(view + ['--modulus', '6'], 'text').splitlines()
        self.assertTrue(text[-1].startswith('estimated'), text[-1])
        document = json.loads(stats(view + ['--modulus', '6'], 'json'))
        self.assertIs(document['exact'], False)
        self.assertEqual(document['low']['count'], str(low))


class BadInput(unittest.TestCase):
    """Refused with status 2, one line on standard error, nothing printed."""

    def test_help(self):
        done = run(['--help'])
        for word in ['--stats', '--row N', '--stats-format', 'csv', 'json', 'estimated']:
            self.assertIn(word, done.stdout)

    def test_refused(self):
        for args in [
            ['--stats', '--modulus', '7', '--row', '5', '--rows', '0..5'],
            ['--stats', '--modulus', '7', '--row', '5', '--export', 'a.png'],
            ['--stats', '--modulus', '7'],
            ['--stats', '--row', '5'],
            ['--stats', '--modulus', '7', '--row', '1000000000000000001'],
            ['--stats', '--modulus', '7', '--row', '-1'],
            ['--stats', '--modulus', '7', '--row', '5', '--stats-format', 'xml'],
            ['--stats', '--modulus', '1', '--row', '5'],
            ['--stats', '--modulus', '7', '--view', '5,2@1'],
            ['--stats', '--modulus', '7', '--row', '5', '--size', '10x10'],
            ['--stats', '--modulus', '7', '--row', '5', '--mode', 'residues'],
            ['--stats', '--modulus', '7', '--rows', '0..5', '--columns', '0..6'],
            ['--stats', '--modulus', '7', '--view', '5,2@1', '--size', '9x9', '--rows', '0..5'],
            ['--export', 'a.png', '--modulus', '7', '--rows', '0..5', '--row', '3'],
            ['--export', 'a.png', '--modulus', '7', '--rows', '0..5', '--stats-format', 'csv'],
        ]:
            with self.subTest(args=args):
                result = run(args)
                self.assertEqual(result.returncode, 2, result.stderr)
                self.assertEqual(result.stdout, '')
                self.assertEqual(len(result.stderr.splitlines()), 1, result.stderr)


if __name__ == '__main__':
    unittest.main()
