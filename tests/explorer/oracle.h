#ifndef EXPLORER_ORACLE_H
#define EXPLORER_ORACLE_H

// What the explorer should show, worked out without the residue core:
// Pascal's rule in exact integers for the first rows, Lucas's theorem digit
// by digit for primes, Legendre's digit sums for exponents, and the centred
// layout written out.

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace oracle {

constexpr std::uint64_t MaxRow = 1000000000000000000ULL;

// C(n, k) mod m for rows 0..rows-1, by Pascal's rule.
class Pascal
{
public:
    Pascal(std::uint32_t m, int rows) : m(m), table(std::size_t(rows))
    {
        for (int n = 0; n < rows; ++n) {
            table[std::size_t(n)].assign(std::size_t(n) + 1, 1);
            for (int k = 1; k < n; ++k)
                table[std::size_t(n)][std::size_t(k)] =
                    (table[std::size_t(n - 1)][std::size_t(k - 1)]
                     + table[std::size_t(n - 1)][std::size_t(k)]) % m;
            if (n > 0)
                table[std::size_t(n)][0] = table[std::size_t(n)][std::size_t(n)] = 1 % m;
        }
    }
    std::uint32_t operator()(std::uint64_t n, std::uint64_t k) const
    {
        return table.at(std::size_t(n)).at(std::size_t(k));
    }
    int rows() const { return int(table.size()); }

private:
    std::uint32_t m;
    std::vector<std::vector<std::uint32_t>> table;
};

// C(n, k) mod p for a prime p below 2^32, by Lucas's theorem: the product
// of C(n_i, k_i) mod p over the base-p digits, each from a table of
// factorials and Fermat's inverse.
class Lucas
{
public:
    explicit Lucas(std::uint64_t prime) : p(prime), fact(prime)
    {
        fact[0] = 1;
        for (std::uint64_t i = 1; i < p; ++i)
            fact[i] = fact[i - 1] * i % p;
    }

    std::uint64_t operator()(std::uint64_t n, std::uint64_t k) const
    {
        std::uint64_t r = 1;
        for (; n > 0 || k > 0; n /= p, k /= p)
            r = r * small(n % p, k % p) % p;
        return r;
    }

private:
    std::uint64_t small(std::uint64_t a, std::uint64_t b) const
    {
        if (b > a)
            return 0;
        return fact[a] * power(fact[b] * fact[a - b] % p, p - 2) % p;
    }
    std::uint64_t power(std::uint64_t b, std::uint64_t e) const
    {
        std::uint64_t r = 1;
        for (; e > 0; e >>= 1, b = b * b % p)
            if (e & 1)
                r = r * b % p;
        return r;
    }

    std::uint64_t p;
    std::vector<std::uint64_t> fact;
};

// The same, with the table of the last prime asked for kept per thread.
inline std::uint32_t lucas(std::uint64_t n, std::uint64_t k, std::uint32_t p)
{
    static thread_local std::optional<std::pair<std::uint32_t, Lucas>> last;
    if (!last || last->first != p)
        last.emplace(p, Lucas(p));
    return std::uint32_t(last->second(n, k));
}

// The exponent of p in C(n, k): (s(k) + s(n - k) - s(n)) / (p - 1), s the
// sum of the base-p digits.
inline unsigned legendre(std::uint64_t n, std::uint64_t k, std::uint64_t p)
{
    auto digitSum = [p](std::uint64_t x) {
        std::uint64_t s = 0;
        for (; x > 0; x /= p)
            s += x % p;
        return s;
    };
    return unsigned((digitSum(k) + digitSum(n - k) - digitSum(n)) / (p - 1));
}

// The cell at row `row`, column `column` of the centred layout, as (n, k)
// when it lies inside the triangle.
struct Entry
{
    std::uint64_t n, k;
};
inline std::optional<Entry> entryAt(long long row, long long column)
{
    if (row < 0 || std::uint64_t(row) > MaxRow)
        return std::nullopt;
    const long long k = column + (row + 1) / 2;
    if (k < 0 || k > row)
        return std::nullopt;
    return Entry{ std::uint64_t(row), std::uint64_t(k) };
}

// floor(a / b) for b > 0.
inline long long floorDiv(long long a, long long b)
{
    return a / b - (a % b != 0 && a < 0 ? 1 : 0);
}

} // namespace oracle

#endif
