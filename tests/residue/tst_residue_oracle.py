#!/usr/bin/env python3
"""Checks the residue core against exact big-integer binomials.

Every cell of rows 0..1500: C(n, k) mod m from Modulus::binomial and from a
band of every cell (the additive rule), for a list of moduli; rows 0..40 for
every modulus up to 3000 and many larger ones; the exponent of
a prime from valuation() and from a valuation band; exactBinomial and
approximateDigits for chosen cells; digitCount, which must be exact, for
whole rows and for the cells either side of every power of ten that C(n, 2)
and C(n, 3) cross below row 10^18. The binomials come from Python's exact
integers: each row from the one above, checked against math.comb.

Usage: tst_residue_oracle.py RESIDUE_TOOL
"""

import array
import math
import subprocess
import sys
from decimal import Decimal, getcontext
from functools import reduce

TOOL = sys.argv[1]
N = 1500
MODULI = [2, 3, 4, 6, 8, 9, 10, 12, 16, 25, 27, 30, 32, 64, 81, 125, 128, 210,
          243, 256, 343, 625, 720, 729, 999, 1000, 1024, 2310, 65536, 65537,
          99991, 524288, 999983, 999999, 1000000]
PRIMES = [2, 3, 5, 7, 37, 1499, 65537, 999983]

failures = []


def fail(message):
    failures.append(message)
    print("FAIL:", message)


def tool(*args):
    run = subprocess.run([TOOL] + [str(a) for a in args], stdout=subprocess.PIPE, check=False)
    if run.returncode != 0:
        fail(f"residue_tool {' '.join(map(str, args))} exited with {run.returncode}")
        return None
    return run.stdout


def words(data):
    a = array.array("I")
    a.frombytes(data)
    if sys.byteorder != "little":
        a.byteswap()
    return a


def valuation(x, p):
    """The exponent of p in x > 0, by division."""
    if p == 2:
        return (x & -x).bit_length() - 1
    # One division by a power of p below 2^30 (a single digit of Python's
    # integers, the fast case) settles most numbers.
    block, count = p, 1
    while block * p < 2 ** 30:
        block, count = block * p, count + 1
    v = 0
    r = x % block
    while r == 0:
        x //= block
        v += count
        r = x % block
    while r % p == 0:
        r //= p
        v += 1
    return v


def exact_rows():
    """Rows 0..N reduced mod the lcm of the moduli, and the exact valuations."""
    lcm = reduce(lambda a, b: a * b // math.gcd(a, b), MODULI)
    reduced = []
    vals = {p: array.array("I") for p in PRIMES}
    row = [1]
    for n in range(N + 1):
        if n in (0, 1, 2, 77, 1000, N):
            if row != [math.comb(n, k) for k in range(n + 1)]:
                fail(f"row {n} of the oracle differs from math.comb")
        reduced.append([v % lcm for v in row])
        for p in PRIMES:
            if p > n:
                vals[p].extend([0] * (n + 1))  # no prime above n divides C(n, k)
            else:
                vals[p].extend(valuation(v, p) for v in row)
        row = [1] + [row[i] + row[i + 1] for i in range(n)] + [1]
    return reduced, vals


def compare(label, got, expected):
    if got == expected:
        return
    for i, (g, e) in enumerate(zip(got, expected)):
        if g != e:
            n = int(((8 * i + 1) ** 0.5 - 1) / 2)
            while n * (n + 1) // 2 > i:
                n -= 1
            k = i - n * (n + 1) // 2
            fail(f"{label}: C({n}, {k}) gives {g}, expected {e}")
            return
    fail(f"{label}: {len(got)} values, expected {len(expected)}")


def check_tables():
    reduced, vals = exact_rows()
    cells = (N + 1) * (N + 2) // 2
    for m in MODULI:
        out = tool("residues", N, m)
        if out is None:
            continue
        got = words(out)
        expected = array.array("I")
        for r in reduced:
            expected.extend([v % m for v in r])
        compare(f"Modulus({m}).binomial", got[:cells], expected)
        compare(f"band of every cell mod {m}", got[cells:], expected)
    for p in PRIMES:
        out = tool("valuations", N, p)
        if out is None:
            continue
        got = words(out)
        compare(f"valuation(n, k, {p})", got[:cells], vals[p])
        compare(f"valuation band for {p}", got[cells:], vals[p])


def check_many_moduli():
    """Rows 0..40 for every modulus up to 3000 and a spread of larger ones:
    every shape of factorisation the tables must handle."""
    n = 40
    moduli = (list(range(2, 3001)) + [1000000 - 37 * i for i in range(300)]
              + [2 ** 19, 3 ** 12, 5 ** 8, 7 ** 7, 11 ** 5, 13 ** 5, 17 ** 4, 31 ** 4,
                 2 ** 18 * 3, 2 ** 10 * 3 ** 6, 524287, 510510, 720720])
    out = tool("residues", n, *moduli)
    if out is None:
        return
    got = words(out)
    exact = [math.comb(r, k) for r in range(n + 1) for k in range(r + 1)]
    cells = len(exact)
    for i, m in enumerate(moduli):
        expected = array.array("I", [v % m for v in exact])
        base = 2 * cells * i
        compare(f"Modulus({m}).binomial", got[base:base + cells], expected)
        compare(f"band of every cell mod {m}", got[base + cells:base + 2 * cells], expected)


def check_exact():
    big = 10 ** 18
    # C(200, 100) has 59 digits, C(201, 100) 60, C(202, 101) 60, C(203, 101) 61.
    cells = [(0, 0), (1, 0), (1, 1), (10, 3), (10, 11), (100, 50), (200, 100),
             (201, 100), (202, 101), (203, 101), (1000, 7), (1000, 993),
             (big, 0), (big, 1), (big, 2), (big, 3), (big, big - 3), (big, big),
             (big, big + 1), (2 ** 64 - 1, 2)]
    for n, k in cells:
        want = str(math.comb(n, k)) if k <= n else "0"
        got = tool("exact", n, k).decode().strip()
        expected = want if len(want) <= 60 else "-"
        if got != expected:
            fail(f"exactBinomial({n}, {k}) gave {got}, expected {expected}")
    # Limits other than the default, on both sides of the digit count.
    for n, k, digits in [(big, 4, 71), (big, 4, 70), (3000, 1500, 902), (3000, 1500, 901),
                         (50, 25, 14), (50, 25, 13), (7, 3, 1), (7, 3, 2)]:
        want = str(math.comb(n, k))
        got = tool("exact", n, k, digits).decode().strip()
        expected = want if len(want) <= digits else "-"
        if got != expected:
            fail(f"exactBinomial({n}, {k}, {digits}) gave {got}, expected {expected}")


def log10_binomial(n, k):
    """log10 C(n, k) to 40 digits from Stirling's series, for 1 <= k <= n - 1."""
    getcontext().prec = 60
    def ln_factorial(x):
        x = Decimal(x)
        pi = Decimal("3.14159265358979323846264338327950288419716939937510582097494")
        return ((x + Decimal("0.5")) * x.ln() - x + (2 * pi).ln() / 2 + 1 / (12 * x)
                - 1 / (360 * x ** 3) + 1 / (1260 * x ** 5))
    ln = ln_factorial(n) - ln_factorial(k) - ln_factorial(n - k)
    return ln / Decimal(10).ln()


def check_digits():
    big = 10 ** 18
    for n, k in [(0, 0), (5, 2), (10, 11), (100, 50), (1000, 1), (1000, 500), (10000, 5000),
                 (10000, 3), (big, 1), (big, 7), (big, 40), (12345678, 300)]:
        true = len(str(math.comb(n, k))) if k <= n else 1
        got = float(tool("digits", n, k).decode())
        if abs(got - true) > 1:
            fail(f"approximateDigits({n}, {k}) = {got}, exact {true} digits")
    # Far too many digits to write out: against Stirling's series in Decimal.
    for n, k in [(big, big // 2), (big, 10 ** 9), (big - 1, 3 * 10 ** 17), (10 ** 12, 10 ** 6)]:
        true = int(log10_binomial(n, k)) + 1
        got = float(tool("digits", n, k).decode())
        if abs(got - true) > max(1, true * 1e-12):
            fail(f"approximateDigits({n}, {k}) = {got}, about {true} digits")


def check_count():
    big = 10 ** 18
    cells = {}
    for n in (0, 1, 2, 5, 10, 100, 999, 1000, 1001, 2024):
        cells[n] = list(range(n + 2))
    # Where C(n, 2) and C(n, 3) first reach each power of ten.
    for k, top in ((2, 35), (3, 52)):
        for d in range(1, top + 1):
            lo, hi = k, big
            while lo < hi:
                mid = (lo + hi) // 2
                if math.comb(mid, k) >= 10 ** d:
                    hi = mid
                else:
                    lo = mid + 1
            for n in (lo - 1, lo):
                if n >= k:
                    cells.setdefault(n, []).extend([k, n - k])
    for n, ks in [(big, [1, 2, 3, 10, 100, 1000, big - 1000, big - 1, big]),
                  (big - 1, [2, 999, 4000]), (10 ** 17, [10 ** 17 - 1, 5, 3000]),
                  # log10 within 1e-19 above 4908 and 5147: too long for the
                  # core to write out, decided by its bounds alone.
                  (625037237292098777, [312]), (625037237292098776, [312]),
                  (831007041177386543, [325]), (831007041177386542, [325])]:
        cells.setdefault(n, []).extend(ks)
    for n, ks in sorted(cells.items()):
        out = tool("count", n, *ks)
        if out is None:
            continue
        lines = out.decode().split("\n")
        for k, line in zip(ks, lines):
            want = len(str(math.comb(n, k))) if k <= n else 1
            if line.split() != [str(want), str(want)]:
                fail(f"digitCount({n}, {k}) = {line}, exactly {want} digits")


if hasattr(sys, "set_int_max_str_digits"):
    sys.set_int_max_str_digits(0)
check_exact()
check_digits()
check_count()
check_many_moduli()
check_tables()
if failures:
    print(f"{len(failures)} failure(s)")
    sys.exit(1)
print("all residues, valuations and exact binomials agree with Python's integers")
