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
// m is the cut that makes the fewest vectors.
//
// A state is (lt, carry, borrow) as in Digits.cpp; each holds the counts by
// number of borrows below e (going down: borrows still to come), and for
// the sums of exponents a count of every cell with its sum of borrows. The
// digit pairs behind a matrix are counted by closed forms: with t the
// threshold of the carry, the pairs x < X, y <= x - b, x - 2y >= t are
// sums of a linear term and of floor((x - t) / 2) + 1.

#include "count/Density.h"

#include "count/Digits.h"

#include <algorithm>
#include <array>
#include <stdexcept>

namespace count {

namespace {

using digits::Wide;
using u64 = std::uint64_t;
__extension__ typedef unsigned __int128 Unsigned;

// The sum of floor(z / 2) + 1 over 0 <= z < Z.
template <typename I>
I halfSum(I Z)
{
    return Z <= 0 ? 0 : (Z + 1) * (Z + 1) / 4;
}

// The sum of max(0, floor((x - t) / 2) + 1) over x0 <= x < x1.
template <typename I>
I underHalf(I x0, I x1, I t)
{
    if (x1 <= x0)
        return 0;
    return halfSum<I>(std::max<I>(x1 - t, 0)) - halfSum<I>(std::max<I>(x0 - t, 0));
}

// Digit pairs (x, y), 0 <= x < X, 0 <= y < p, x - 2y >= t.
template <typename I>
I allPairs(I p, I X, I t)
{
    // From x = t + 2p - 2 on, every y passes.
    const I cut = std::max<I>(t + 2 * p - 2, 0);
    return std::max<I>(X - cut, 0) * p + underHalf<I>(0, std::min(X, cut), t);
}

// Digit pairs (x, y), 0 <= x < X, 0 <= y <= x - b, x - 2y >= t.
template <typename I>
I keptPairs(I X, I t, I b)
{
    // Up to x = 2b - t the borrow's bound is the tighter one.
    const I cut = 2 * b - t;
    const I x0 = std::max<I>(b, 0), x1 = std::min(X, cut + 1);
    I total = 0;
    if (x1 > x0)
        total += (x0 - b + 1 + x1 - b) * (x1 - x0) / 2;
    return total + underHalf<I>(std::max<I>(cut + 1, 0), X, t);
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

// The steps of digit a of N and digit beta of V, from the states whose
// carry is in `carries` (a bit each) and whose lt is in `lts`.
template <typename I>
void stepsOf(I p, I a, I beta, const Shape &shape, unsigned carries, unsigned lts,
             std::vector<Step> &out)
{
    out.clear();
    const I X[3] = { a, a + 1, p };
    for (int c = 0; c < 4; ++c) {
        if (!(carries & (1u << c)))
            continue;
        // Thresholds on x - 2y for the carries out -2 .. 2: q[k] pairs reach
        // carry k - 2 or more.
        const auto threshold = [&](int k) { return I(k - 2) * p - beta - I(c - 2); };
        I all[3][5] = {};
        if (shape.borrows == 2)
            for (int xi = 0; xi < 3; ++xi) {
                all[xi][0] = X[xi] * p;
                for (int k = 1; k < 4; ++k)
                    all[xi][k] = allPairs<I>(p, X[xi], threshold(k));
            }
        for (int b = 0; b < shape.borrows; ++b) {
            I kept[3][5] = {};
            for (int xi = 0; xi < 3; ++xi) {
                // Every pair reaches carry -2.
                const I x0 = std::max<I>(b, 0), x1 = X[xi];
                kept[xi][0] = x1 > x0 ? (1 + x1 - b) * (x1 - x0) / 2 : 0;
                for (int k = 1; k < 4; ++k)
                    kept[xi][k] = keptPairs<I>(X[xi], threshold(k), I(b));
            }
            for (int xr = 0; xr < 3; ++xr)
                for (int cls = 0; cls < 4; ++cls)
                    for (int bo = 0; bo < shape.borrows; ++bo) {
                        const auto at = [&](int xi, int k) {
                            const I kp = kept[xi][k];
                            return bo == 0 ? kp : all[xi][k] - kp;
                        };
                        const auto band = [&](int xi) { return at(xi, cls) - at(xi, cls + 1); };
                        const I w = xr == 0 ? band(0) : band(xr) - band(xr - 1);
                        if (w == 0)
                            continue;
                        for (int lt = 0; lt < 2; ++lt) {
                            if (!(lts & (1u << lt)))
                                continue;
                            const int lto = xr == 0 ? 1 : xr == 1 ? lt : 0;
                            out.push_back({ std::uint8_t(shape.state(lt, c, b)),
                                            std::uint8_t(shape.state(lto, cls, bo)),
                                            std::uint8_t(bo), u64(w) });
                        }
                    }
        }
    }
}

// The steps of digit a of N and digit beta of V, from any state.
struct StepTable
{
    u64 p = 0;
    Shape shape;
    std::vector<std::vector<Step>> cached; // p <= CachedPrimes: every (a, beta)
    static constexpr u64 CachedPrimes = 16;

    StepTable(u64 prime, const Shape &s) : p(prime), shape(s)
    {
        if (p <= CachedPrimes) {
            cached.resize(p * p);
            for (u64 a = 0; a < p; ++a)
                for (u64 beta = 0; beta < p; ++beta)
                    make(a, beta, 0xf, 0x3, cached[a * p + beta]);
        }
    }
    void make(u64 a, u64 beta, unsigned carries, unsigned lts, std::vector<Step> &out) const
    {
        if (p < (u64(1) << 28))
            stepsOf<std::int64_t>(std::int64_t(p), std::int64_t(a), std::int64_t(beta), shape,
                                  carries, lts, out);
        else
            stepsOf<Wide>(Wide(p), Wide(a), Wide(beta), shape, carries, lts, out);
    }
    // Every state: a cached table, or `scratch` filled.
    const std::vector<Step> &steps(u64 a, u64 beta, std::vector<Step> &scratch) const
    {
        if (!cached.empty())
            return cached[a * p + beta];
        make(a, beta, 0xf, 0x3, scratch);
        return scratch;
    }
};

// Upwards: the states after one more digit.
void forward(const Shape &shape, const std::vector<Step> &steps, const Count *from, Count *to)
{
    const int C = shape.components(), J = shape.counts;
    std::fill(to, to + shape.states() * C, Count(0));
    for (const Step &s : steps) {
        const Count *src = from + s.from * C;
        Count *dst = to + s.to * C;
        const Count w = s.w;
        for (int j = 0; j + s.borrow < J; ++j)
            dst[j + s.borrow] += w * src[j];
        if (shape.sums) {
            dst[J] += w * src[J];
            dst[J + 1] += w * (src[J + 1] + (s.borrow ? src[J] : 0));
        }
    }
}

// Downwards: the states before one more digit.
void backward(const Shape &shape, const std::vector<Step> &steps, const Count *from, Count *to)
{
    const int C = shape.components(), J = shape.counts;
    std::fill(to, to + shape.states() * C, Count(0));
    for (const Step &s : steps) {
        const Count *src = from + s.to * C;
        Count *dst = to + s.from * C;
        const Count w = s.w;
        for (int r = s.borrow; r < J; ++r)
            dst[r] += w * src[r - s.borrow];
        if (shape.sums) {
            dst[J] += w * src[J];
            dst[J + 1] += w * (src[J + 1] + (s.borrow ? src[J] : 0));
        }
    }
}

// The runs of digits the column edges share: nodes[i] are the distinct
// values at level i, each with its parent and its digit.
struct Trie
{
    struct Node
    {
        std::uint32_t parent = 0;
        u64 digit = 0;
    };
    std::vector<std::vector<Node>> levels;
    std::vector<std::uint32_t> leaf; // a column edge's node at the cut
};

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
    if (p >= (u64(1) << 31) || !isPrime(p))
        throw std::invalid_argument("the density of a grid needs a prime below 2^31");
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

    // Where to cut: the fewest vectors, counted by distinct runs of digits.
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
        std::size_t cost = 0;
        for (unsigned i = 1; i <= m; ++i)
            cost += low[i];
        for (unsigned i = m; i < L; ++i)
            cost += high[i];
        if (cost < best)
            best = cost, cut = m;
    }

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
            if (r == 0 || keyed[r].first != keyed[r - 1].first)
                up.levels[i].push_back({ parentId[j], u64((V[j] / power[i - 1]) % p) });
            id[j] = std::uint32_t(up.levels[i].size() - 1);
        }
    }
    up.leaf = id;
    down.levels.resize(L + 1);
    for (unsigned i = L + 1; i-- > cut;) {
        parentId = id;
        for (std::size_t j = 0; j < W; ++j) {
            if (j == 0 || V[j] / power[i] != V[j - 1] / power[i]) {
                const u64 digit = i == L ? u64(V[j] / power[L]) : u64((V[j] / power[i]) % p);
                down.levels[i].push_back({ i == L ? 0 : parentId[j], digit });
            }
            id[j] = std::uint32_t(down.levels[i].size() - 1);
        }
    }
    down.leaf = id;

    Shape shape;
    shape.counts = int(e);
    shape.sums = valuationSums;
    shape.borrows = e > 1 || valuationSums ? 2 : 1;
    const StepTable table(p, shape);
    const int S = shape.states(), C = shape.components(), J = shape.counts;
    const std::size_t vector = std::size_t(S * C);

    std::vector<Count> notDivisible(H * W, 0), sums(valuationSums ? H * W : 0, 0);
    const auto rowOf = [&](std::size_t row) {
        const u64 N = rowEdges[row];
        if (N == 0)
            return;
        std::vector<u64> a(L);
        for (unsigned i = 0; i < L; ++i)
            a[i] = u64((Unsigned(N) / power[i]) % p);
        std::vector<Step> scratch;
        // Upwards from the start state: lt = 0, carry 0, no borrow, no borrows.
        std::vector<std::vector<Count>> ups(cut + 1);
        ups[0].assign(vector, 0);
        ups[0][std::size_t(shape.state(0, 2, 0) * C)] = 1;
        if (shape.sums)
            ups[0][std::size_t(shape.state(0, 2, 0) * C + J)] = 1;
        for (unsigned i = 1; i <= cut; ++i) {
            const auto &nodes = up.levels[i];
            ups[i].assign(nodes.size() * vector, 0);
            for (std::size_t k = 0; k < nodes.size(); ++k) {
                const std::vector<Step> *steps = &scratch;
                if (i == 1)
                    table.make(a[0], nodes[k].digit, 1u << 2, 1u, scratch);
                else
                    steps = &table.steps(a[i - 1], nodes[k].digit, scratch);
                forward(shape, *steps, ups[i - 1].data() + nodes[k].parent * vector,
                        ups[i].data() + k * vector);
            }
        }
        // Downwards from the accepting states: lt = 1, carry at least the
        // sign of T - 1 (top digit 0: negative), no borrow.
        std::vector<std::vector<Count>> downs(L + 1);
        downs[L].assign(down.levels[L].size() * vector, 0);
        for (std::size_t k = 0; k < down.levels[L].size(); ++k) {
            const int s = down.levels[L][k].digit == 0 ? 1 : 0;
            for (int carry = 2 + s; carry < 4; ++carry) {
                Count *v = downs[L].data() + k * vector + std::size_t(shape.state(1, carry, 0) * C);
                v[0] = 1;
                if (shape.sums)
                    v[J] = 1;
            }
        }
        for (unsigned i = L; i-- > cut;) {
            const auto &nodes = down.levels[i];
            downs[i].assign(nodes.size() * vector, 0);
            for (std::size_t k = 0; k < nodes.size(); ++k)
                backward(shape, table.steps(a[i], nodes[k].digit, scratch),
                         downs[i + 1].data() + nodes[k].parent * vector,
                         downs[i].data() + k * vector);
        }
        // Borrows still to come, at most r: a running sum.
        std::vector<Count> &meet = downs[cut];
        for (std::size_t base = 0; base < meet.size(); base += std::size_t(C))
            for (int r = 1; r < J; ++r)
                meet[base + std::size_t(r)] += meet[base + std::size_t(r - 1)];
        for (std::size_t j = 0; j < W; ++j) {
            const Count *f = ups[cut].data() + up.leaf[j] * vector;
            const Count *g = meet.data() + down.leaf[j] * vector;
            Count total = 0, sum = 0;
            for (int s = 0; s < S; ++s) {
                const Count *fs = f + s * C, *gs = g + s * C;
                for (int jj = 0; jj < J; ++jj)
                    total += fs[jj] * gs[J - 1 - jj];
                if (shape.sums)
                    sum += fs[J] * gs[J + 1] + fs[J + 1] * gs[J];
            }
            notDivisible[row * W + j] = total;
            if (shape.sums)
                sums[row * W + j] = sum;
        }
    };
    if (!pool.parallelFor(H, 1, 0, cancel, [&](std::size_t begin, std::size_t end) {
            for (std::size_t row = begin; row < end; ++row)
                rowOf(row);
        }))
        return std::nullopt;
    if (cancel && cancel->load())
        return std::nullopt;

    // Rectangles from their corners.
    const std::size_t cells = grid.m_rows * grid.m_columns;
    grid.m_cells.resize(cells);
    grid.m_notDivisible.resize(cells);
    if (valuationSums)
        grid.m_valuationSums.resize(cells);
    const auto corners = [&](const std::vector<Count> &prefix, std::size_t i, std::size_t j) {
        return prefix[(i + 1) * W + j + 1] - prefix[i * W + j + 1] - prefix[(i + 1) * W + j]
               + prefix[i * W + j];
    };
    for (std::size_t i = 0; i + 1 < H; ++i)
        for (std::size_t j = 0; j + 1 < W; ++j) {
            const Wide n0 = Wide(rowEdges[i]), n1 = Wide(rowEdges[i + 1]);
            grid.m_cells[grid.at(i, j)] =
                digits::centredCells(n1, T[j + 1]) - digits::centredCells(n0, T[j + 1])
                - digits::centredCells(n1, T[j]) + digits::centredCells(n0, T[j]);
            grid.m_notDivisible[grid.at(i, j)] = corners(notDivisible, i, j);
            if (valuationSums)
                grid.m_valuationSums[grid.at(i, j)] = corners(sums, i, j);
        }
    return grid;
}

} // namespace count
