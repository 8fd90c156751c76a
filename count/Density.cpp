// The prefix counts of a grid, a row edge at a time.
//
// The digit program of count/Digits.cpp, for the rows n < N and the columns
// 2k - n < T, is a product of one matrix a digit, M_L-1 ... M_1 M_0, between
// the start state and the accepting states; M_i depends on the digit of N
// and on the digit of V = T - 1 + p^L (whose top digit says whether T - 1 is
// negative). For a row edge the digits of N are fixed, and the column edges
// share runs of digits: consecutive edges have the same high digits, and
// edges a fixed step apart the same low ones. So the product is cut at a
// digit m: the low digits run upwards from the start state, one vector for
// each distinct value of V mod p^i; the high digits run downwards from the
// accepting states, one vector for each distinct value of V div p^i; and
// each column edge takes the sum, over the states, of its two vectors at m.
// m is the cut that makes the least work.
//
// A state is (lt, carry, borrow) as in Digits.cpp; each holds the counts by
// number of borrows below e (going down: borrows still to come), and for
// the sums of exponents a count of every cell with its sum of borrows. The
// digit pairs behind a matrix are counted by closed forms: with t the
// threshold of the carry, the pairs x < X, y <= x - b, x - 2y >= t are
// sums of a linear term and of floor((x - t) / 2) + 1.
//
// Counts are unsigned 128-bit integers. Vectors of states that end up
// rejected may pass 2^128 for large p and wrap around; as only sums and
// products are taken and every prefix is below 2^128 (a sum of exponents
// at most about 3 * 10^37), the prefixes are exact.

#include "count/Density.h"

#include "count/Digits.h"

#include <algorithm>
#include <array>
#include <stdexcept>

namespace count {

namespace {

using digits::Wide;
using u64 = std::uint64_t;
using i64 = std::int64_t;
__extension__ typedef unsigned __int128 Unsigned;

// The sum of floor(z / 2) + 1 over 0 <= z < Z.
i64 halfSum(i64 Z)
{
    return Z <= 0 ? 0 : (Z + 1) * (Z + 1) / 4;
}

// The sum of max(0, floor((x - t) / 2) + 1) over x0 <= x < x1.
i64 underHalf(i64 x0, i64 x1, i64 t)
{
    if (x1 <= x0)
        return 0;
    return halfSum(std::max<i64>(x1 - t, 0)) - halfSum(std::max<i64>(x0 - t, 0));
}

// Digit pairs (x, y), 0 <= x < X, 0 <= y < p, x - 2y >= t.
i64 allPairs(i64 p, i64 X, i64 t)
{
    // From x = t + 2p - 2 on, every y passes.
    const i64 cut = std::max<i64>(t + 2 * p - 2, 0);
    return std::max<i64>(X - cut, 0) * p + underHalf(0, std::min(X, cut), t);
}

// Digit pairs (x, y), 0 <= x < X, 0 <= y <= x - b, x - 2y >= t.
i64 keptPairs(i64 X, i64 t, i64 b)
{
    // Up to x = 2b - t the borrow's bound is the tighter one.
    const i64 cut = 2 * b - t;
    const i64 x0 = std::max<i64>(b, 0), x1 = std::min(X, cut + 1);
    i64 total = 0;
    if (x1 > x0)
        total += (x0 - b + 1 + x1 - b) * (x1 - x0) / 2;
    return total + underHalf(std::max<i64>(cut + 1, 0), X, t);
}

// One step of the program: from one state to another through `w` digit
// pairs, `borrow` of them borrowing.
struct Step
{
    std::uint8_t from = 0;
    std::uint8_t to = 0;
    std::uint8_t borrow = 0;
    u64 w = 0;
};

// The states: lt (the low digits of n below those of N), the carry + 2 and,
// where borrows matter, the borrow.
struct Shape
{
    int borrows = 1; // 2 where borrows are followed
    int counts = 1;  // counts by borrows: e
    bool sums = false;
    int components() const { return counts + (sums ? 2 : 0); }
    int states() const { return 2 * 4 * borrows; }
    int state(int lt, int carry, int b) const { return (lt * 4 + carry) * borrows + b; }
};

// The steps of one digit: at most a step for each state and each class of
// x, carry out and borrow out.
struct Steps
{
    std::array<Step, 16 * 3 * 4 * 2> step;
    int size = 0;
    const Step *begin() const { return step.data(); }
    const Step *end() const { return step.data() + size; }
};

// floor(v / 2).
i64 floorHalf(i64 v) { return v >= 0 ? v / 2 : -((1 - v) / 2); }

// The threshold on x - 2y of carry out k - 2 or more, for carry in c - 2.
i64 threshold(i64 p, i64 beta, int c, int k) { return i64(k - 2) * p - beta - i64(c - 2); }

// What a digit of V gives whatever the digit of N: the pairs over every x,
// for each carry in c, borrow in b and threshold k (carry out k - 2 or
// more): kept[c][b][k] without a borrow out, all[c][k] in all.
struct Whole
{
    i64 kept[4][2][5] = {};
    i64 all[4][5] = {};
};

Whole wholeOf(i64 p, i64 beta, const Shape &shape, unsigned carries)
{
    Whole w;
    for (int c = 0; c < 4; ++c) {
        if (!(carries & (1u << c)))
            continue;
        w.all[c][0] = p * p;
        for (int k = 1; k < 4; ++k)
            w.all[c][k] = allPairs(p, p, threshold(p, beta, c, k));
        for (int b = 0; b < shape.borrows; ++b) {
            w.kept[c][b][0] = (1 + p - b) * (p - b) / 2;
            for (int k = 1; k < 4; ++k)
                w.kept[c][b][k] = keptPairs(p, threshold(p, beta, c, k), b);
        }
    }
    return w;
}

// The steps of digit a of N and digit beta of V, from the states whose
// carry is in `carries` (a bit each) and whose lt is in `lts`: the pairs
// with x < a counted in closed form, those with x = a one by one, and those
// with x > a taken from the pairs of every x.
void stepsOf(i64 p, i64 a, i64 beta, const Shape &shape, unsigned carries, unsigned lts,
             const Whole &whole, Steps &out)
{
    out.size = 0;
    for (int c = 0; c < 4; ++c) {
        if (!(carries & (1u << c)))
            continue;
        // all[xi][k]: pairs with x < a, x = a, x > a reaching threshold k.
        i64 all[3][5] = {};
        if (shape.borrows == 2) {
            all[0][0] = a * p;
            all[1][0] = p;
            for (int k = 1; k < 4; ++k) {
                const i64 t = threshold(p, beta, c, k);
                all[0][k] = allPairs(p, a, t);
                all[1][k] = std::max<i64>(0, std::min(p - 1, floorHalf(a - t)) + 1);
            }
            for (int k = 0; k < 4; ++k)
                all[2][k] = whole.all[c][k] - all[0][k] - all[1][k];
        }
        for (int b = 0; b < shape.borrows; ++b) {
            i64 kept[3][5] = {};
            kept[0][0] = a > b ? (1 + a - b) * (a - b) / 2 : 0;
            kept[1][0] = std::max<i64>(0, a - b + 1);
            for (int k = 1; k < 4; ++k) {
                const i64 t = threshold(p, beta, c, k);
                kept[0][k] = keptPairs(a, t, b);
                kept[1][k] = std::max<i64>(0, std::min(a - b, floorHalf(a - t)) + 1);
            }
            for (int k = 0; k < 4; ++k)
                kept[2][k] = whole.kept[c][b][k] - kept[0][k] - kept[1][k];
            for (int xr = 0; xr < 3; ++xr)
                for (int cls = 0; cls < 4; ++cls)
                    for (int bo = 0; bo < shape.borrows; ++bo) {
                        const i64 w = bo == 0 ? kept[xr][cls] - kept[xr][cls + 1]
                                              : all[xr][cls] - kept[xr][cls]
                                                    - (all[xr][cls + 1] - kept[xr][cls + 1]);
                        if (w == 0)
                            continue;
                        for (int lt = 0; lt < 2; ++lt) {
                            if (!(lts & (1u << lt)))
                                continue;
                            const int lto = xr == 0 ? 1 : xr == 1 ? lt : 0;
                            out.step[std::size_t(out.size++)] = {
                                std::uint8_t(shape.state(lt, c, b)),
                                std::uint8_t(shape.state(lto, cls, bo)), std::uint8_t(bo), u64(w)
                            };
                        }
                    }
        }
    }
}

// Upwards: the states after one more digit, added to `to`. `Single`: one
// count a state, no borrows (a prime, without the sums of exponents).
template <bool Single>
void forward(const Shape &shape, const Steps &steps, const Count *from, Count *to)
{
    const int C = shape.components(), J = shape.counts;
    for (const Step &s : steps) {
        const Count *src = from + s.from * C;
        Count *dst = to + s.to * C;
        const u64 w = s.w;
        if (Single) {
            dst[0] += src[0] * w;
            continue;
        }
        for (int j = 0; j + s.borrow < J; ++j)
            dst[j + s.borrow] += src[j] * w;
        if (shape.sums) {
            dst[J] += src[J] * w;
            dst[J + 1] += (src[J + 1] + (s.borrow ? src[J] : 0)) * w;
        }
    }
}

// Downwards: the states before one more digit, added to `to`.
template <bool Single>
void backward(const Shape &shape, const Steps &steps, const Count *from, Count *to)
{
    const int C = shape.components(), J = shape.counts;
    for (const Step &s : steps) {
        const Count *src = from + s.to * C;
        Count *dst = to + s.from * C;
        const u64 w = s.w;
        if (Single) {
            dst[0] += src[0] * w;
            continue;
        }
        for (int r = s.borrow; r < J; ++r)
            dst[r] += src[r - s.borrow] * w;
        if (shape.sums) {
            dst[J] += src[J] * w;
            dst[J + 1] += (src[J + 1] + (s.borrow ? src[J] : 0)) * w;
        }
    }
}

// The runs of digits the column edges share: levels[i] holds the distinct
// values at level i, each with its parent, its digit and, for primes past
// SmallPrime, what the digit gives over every x.
struct Trie
{
    struct Node
    {
        std::uint32_t parent = 0;
        i64 digit = 0;
        Whole whole;
    };
    std::vector<std::vector<Node>> levels;
    std::vector<std::uint32_t> leaf; // a column edge's node at the cut
};

// Primes up to this have the steps of every pair of digits made beforehand.
constexpr u64 SmallPrime = 16;

bool isPrime(u64 p)
{
    if (p < 2)
        return false;
    for (u64 d = 2; d * d <= p; ++d)
        if (p % d == 0)
            return false;
    return true;
}

} // namespace

std::optional<DensityGrid> DensityGrid::compute(pool::Pool &pool, std::uint64_t p, unsigned e,
                                                std::vector<std::uint64_t> rowEdges,
                                                std::vector<std::int64_t> columnEdges,
                                                bool valuationSums,
                                                const std::atomic<bool> *cancel)
{
    if (p >= (u64(1) << 28) || !isPrime(p))
        throw std::invalid_argument("the density of a grid needs a prime below 2^28");
    if (e == 0 || e > 64)
        throw std::invalid_argument("the density of a grid needs an exponent from 1 to 64");
    for (std::size_t i = 1; i < rowEdges.size(); ++i)
        if (rowEdges[i] <= rowEdges[i - 1])
            throw std::invalid_argument("row edges must increase");
    for (std::size_t j = 1; j < columnEdges.size(); ++j)
        if (columnEdges[j] <= columnEdges[j - 1])
            throw std::invalid_argument("column edges must increase");
    if (!rowEdges.empty() && rowEdges.back() > MaxEndRow)
        throw std::invalid_argument("a row edge lies past the last row that can be counted");

    DensityGrid grid;
    if (rowEdges.size() < 2 || columnEdges.size() < 2)
        return grid;
    const std::size_t H = rowEdges.size(), W = columnEdges.size();
    grid.m_rows = H - 1;
    grid.m_columns = W - 1;

    // Column bounds T = 2 * column, within [-Nmax, Nmax]: every row edge
    // counts the same there as at T itself.
    const u64 Nmax = rowEdges.back();
    const unsigned L = digits::digitsFor(p, Nmax);
    std::vector<Unsigned> power(L + 1, 1);
    for (unsigned i = 1; i <= L; ++i)
        power[i] = power[i - 1] * p;
    std::vector<Wide> T(W);
    std::vector<Unsigned> V(W);
    for (std::size_t j = 0; j < W; ++j) {
        T[j] = std::clamp<Wide>(2 * Wide(columnEdges[j]), -Wide(Nmax), Wide(Nmax));
        V[j] = Unsigned(T[j] - 1 + Wide(power[L]));
    }

    // Where to cut: the least work, counted by distinct runs of digits
    // (the lowest digit upwards starts from a single state: a quarter).
    std::vector<std::size_t> high(L + 1), low(L + 1, 1);
    for (unsigned i = 0; i <= L; ++i) {
        std::size_t distinct = 1;
        for (std::size_t j = 1; j < W; ++j)
            distinct += V[j] / power[i] != V[j - 1] / power[i];
        high[i] = distinct;
    }
    std::vector<Unsigned> lows(W);
    for (unsigned i = 1; i <= L; ++i) {
        for (std::size_t j = 0; j < W; ++j)
            lows[j] = V[j] % power[i];
        std::sort(lows.begin(), lows.end());
        low[i] = std::size_t(std::unique(lows.begin(), lows.end()) - lows.begin());
    }
    unsigned cut = 0;
    std::size_t best = ~std::size_t(0);
    for (unsigned m = 0; m <= L; ++m) {
        std::size_t cost = m >= 1 ? low[1] / 4 : 0;
        for (unsigned i = 2; i <= m; ++i)
            cost += low[i];
        for (unsigned i = m; i < L; ++i)
            cost += high[i];
        if (cost < best)
            best = cost, cut = m;
    }

    Shape shape;
    shape.counts = int(e);
    shape.sums = valuationSums;
    shape.borrows = e > 1 || valuationSums ? 2 : 1;
    const i64 P = i64(p);
    // Level 1 upwards starts from one state: carry 0, lt 0. Without
    // borrows, x - 2y >= -x, so that the carry never reaches -2.
    const unsigned startCarries = 1u << 2, everyCarry = shape.borrows == 2 ? 0xf : 0xe;
    const bool single = shape.borrows == 1;
    const auto wholeFor = [&](i64 digit, unsigned carries) {
        return p <= SmallPrime ? Whole() : wholeOf(P, digit, shape, carries);
    };

    // Upwards, levels 0 .. cut (level i: V mod p^i); downwards, levels
    // L .. cut (level i: V div p^i; at L the sign of T - 1).
    Trie up, down;
    up.levels.resize(cut + 1);
    up.levels[0].push_back({});
    std::vector<std::uint32_t> id(W, 0), parentId(W, 0);
    std::vector<std::pair<Unsigned, std::uint32_t>> keyed(W);
    for (unsigned i = 1; i <= cut; ++i) {
        for (std::size_t j = 0; j < W; ++j)
            keyed[j] = { V[j] % power[i], std::uint32_t(j) };
        std::sort(keyed.begin(), keyed.end());
        parentId = id;
        for (std::size_t r = 0; r < W; ++r) {
            const std::uint32_t j = keyed[r].second;
            if (r == 0 || keyed[r].first != keyed[r - 1].first) {
                const i64 digit = i64((V[j] / power[i - 1]) % p);
                up.levels[i].push_back(
                    { parentId[j], digit, wholeFor(digit, i == 1 ? startCarries : everyCarry) });
            }
            id[j] = std::uint32_t(up.levels[i].size() - 1);
        }
    }
    up.leaf = id;
    down.levels.resize(L + 1);
    for (unsigned i = L + 1; i-- > cut;) {
        parentId = id;
        for (std::size_t j = 0; j < W; ++j) {
            if (j == 0 || V[j] / power[i] != V[j - 1] / power[i]) {
                if (i == L) {
                    down.levels[i].push_back({ 0, i64(V[j] / power[L]), Whole() });
                } else {
                    const i64 digit = i64((V[j] / power[i]) % p);
                    down.levels[i].push_back({ parentId[j], digit, wholeFor(digit, everyCarry) });
                }
            }
            id[j] = std::uint32_t(down.levels[i].size() - 1);
        }
    }
    down.leaf = id;

    // Small primes: the steps of every pair of digits, from every state.
    std::vector<Steps> table(p <= SmallPrime ? p * p : 0);
    for (u64 a = 0; a < p && p <= SmallPrime; ++a)
        for (u64 beta = 0; beta < p; ++beta)
            stepsOf(P, i64(a), i64(beta), shape, everyCarry, 3,
                    wholeOf(P, i64(beta), shape, everyCarry), table[a * p + beta]);

    const int S = shape.states(), C = shape.components(), J = shape.counts;
    const std::size_t vector = std::size_t(S * C);
    // Each row edge's prefixes, as differences between neighbouring column
    // edges; then, in place, between neighbouring row edges.
    const std::size_t cells = H * (W - 1);
    grid.m_cells.reset(new Count[cells]);
    grid.m_notDivisible.reset(new Count[cells]);
    if (valuationSums)
        grid.m_valuationSums.reset(new Count[cells]);

    const auto rows = [&](std::size_t begin, std::size_t end) {
        Steps scratch;
        std::vector<i64> a(L);
        // Two levels at a time each way: the one made from and the one made.
        std::vector<Count> upFrom, upTo, downFrom, downTo;
        std::vector<Count> undivided(W), sums(W);
        for (std::size_t row = begin; row < end; ++row) {
            const u64 N = rowEdges[row];
            for (unsigned i = 0; i < L; ++i)
                a[i] = i64((Unsigned(N) / power[i]) % p);
            const auto steps = [&](unsigned level, const Trie::Node &node,
                                   unsigned carries) -> const Steps & {
                if (p <= SmallPrime)
                    return table[u64(a[level]) * p + u64(node.digit)];
                stepsOf(P, a[level], node.digit, shape, carries, carries == everyCarry ? 3 : 1,
                        node.whole, scratch);
                return scratch;
            };
            // Upwards from the start state: lt = 0, carry 0, no borrow, no borrows.
            upTo.assign(vector, 0);
            upTo[std::size_t(shape.state(0, 2, 0) * C)] = 1;
            if (shape.sums)
                upTo[std::size_t(shape.state(0, 2, 0) * C + J)] = 1;
            for (unsigned i = 1; i <= cut; ++i) {
                const auto &nodes = up.levels[i];
                upFrom.swap(upTo);
                upTo.assign(nodes.size() * vector, 0);
                for (std::size_t k = 0; k < nodes.size(); ++k)
                    (single ? forward<true> : forward<false>)(shape, steps(i - 1, nodes[k], i == 1 ? startCarries : everyCarry),
                            upFrom.data() + nodes[k].parent * vector,
                            upTo.data() + k * vector);
            }
            // Downwards from the accepting states: lt = 1, carry at least
            // the sign of T - 1 (top digit 0: negative), no borrow.
            downTo.assign(down.levels[L].size() * vector, 0);
            for (std::size_t k = 0; k < down.levels[L].size(); ++k) {
                const int s = down.levels[L][k].digit == 0 ? 1 : 0;
                for (int carry = 2 + s; carry < 4; ++carry) {
                    Count *v = downTo.data() + k * vector
                               + std::size_t(shape.state(1, carry, 0) * C);
                    v[0] = 1;
                    if (shape.sums)
                        v[J] = 1;
                }
            }
            for (unsigned i = L; i-- > cut;) {
                const auto &nodes = down.levels[i];
                downFrom.swap(downTo);
                downTo.assign(nodes.size() * vector, 0);
                for (std::size_t k = 0; k < nodes.size(); ++k)
                    (single ? backward<true> : backward<false>)(shape, steps(i, nodes[k], everyCarry),
                             downFrom.data() + nodes[k].parent * vector,
                             downTo.data() + k * vector);
            }
            // Borrows still to come, at most r: a running sum.
            std::vector<Count> &meet = downTo;
            for (std::size_t base = 0; base < meet.size(); base += std::size_t(C))
                for (int r = 1; r < J; ++r)
                    meet[base + std::size_t(r)] += meet[base + std::size_t(r - 1)];
            for (std::size_t j = 0; j < W; ++j) {
                const Count *f = upTo.data() + up.leaf[j] * vector;
                const Count *g = meet.data() + down.leaf[j] * vector;
                Count total = 0, sum = 0;
                for (int s = 0; s < S; ++s) {
                    const Count *fs = f + s * C, *gs = g + s * C;
                    for (int jj = 0; jj < J; ++jj)
                        total += fs[jj] * gs[J - 1 - jj];
                    if (shape.sums)
                        sum += fs[J] * gs[J + 1] + fs[J + 1] * gs[J];
                }
                undivided[j] = total;
                sums[j] = sum;
            }
            Count *cellsRow = grid.m_cells.get() + row * (W - 1);
            Count *undividedRow = grid.m_notDivisible.get() + row * (W - 1);
            Count *sumsRow = valuationSums ? grid.m_valuationSums.get() + row * (W - 1) : nullptr;
            Count before = digits::centredCells(Wide(N), T[0]);
            for (std::size_t j = 0; j + 1 < W; ++j) {
                const Count after = digits::centredCells(Wide(N), T[j + 1]);
                cellsRow[j] = after - before;
                before = after;
                undividedRow[j] = undivided[j + 1] - undivided[j];
                if (sumsRow)
                    sumsRow[j] = sums[j + 1] - sums[j];
            }
        }
    };
    // A few pieces a thread: each piece makes its buffers once.
    const std::size_t grain = std::max<std::size_t>(1, H / (4 * (pool.threadCount() + 1)));
    if (!pool.parallelFor(H, grain, 0, cancel, rows))
        return std::nullopt;

    // Rectangles: a row edge's differences less those of the edge above,
    // a band of columns at a time, downwards.
    const auto rectangles = [&](std::size_t begin, std::size_t end) {
        for (Count *values : { grid.m_cells.get(), grid.m_notDivisible.get(),
                               grid.m_valuationSums.get() }) {
            if (!values)
                continue;
            for (std::size_t i = 0; i + 1 < H; ++i) {
                Count *above = values + i * (W - 1);
                const Count *below = above + (W - 1);
                for (std::size_t j = begin; j < end; ++j)
                    above[j] = below[j] - above[j];
            }
        }
    };
    if (!pool.parallelFor(W - 1, 64, 0, cancel, rectangles) || (cancel && cancel->load()))
        return std::nullopt;
    return grid;
}

} // namespace count
