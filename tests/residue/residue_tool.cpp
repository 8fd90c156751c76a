// A small command-line front end to the residue core, for the Python test
// that checks it against exact big-integer binomials.
//
//   residue_tool residues N M... C(n, k) mod M for 0 <= k <= n <= N, row by row,
//                                first from Modulus::binomial, then from one
//                                band of every cell (rows 0..N, positions 0..N);
//                                the tables of several moduli one after another
//   residue_tool valuations N P  the same for the exponent of the prime P
//   residue_tool exact N K [D]   exactBinomial(N, K, D), or "-" when it refuses
//   residue_tool digits N K      approximateDigits(N, K)
//   residue_tool count N K...    digitCount(N, K) for each K: "low high" a line
//
// The tables are written to standard output as little-endian 32-bit words.
// Exit status 3 when a band gives a cell beyond the triangle anything but
// residue::Outside.

#include "residue/Residue.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

void put(std::vector<unsigned char> &bytes, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        bytes.push_back(static_cast<unsigned char>(v >> (8 * i)));
}

int table(std::uint32_t N, bool residues, std::uint64_t arg)
{
    const residue::Modulus modulus(residues ? std::uint32_t(arg) : 2u);
    std::vector<unsigned char> bytes;
    bytes.reserve(std::size_t(N + 1) * (N + 2) * 4);
    for (std::uint64_t n = 0; n <= N; ++n)
        for (std::uint64_t k = 0; k <= n; ++k)
            put(bytes, residues ? modulus.binomial(n, k) : residue::valuation(n, k, arg));

    residue::Band band;
    band.rows = N + 1;
    band.columns = N + 1;
    band.quantity = residues ? residue::Quantity::Residue : residue::Quantity::Valuation;
    band.prime = arg;
    std::vector<std::uint32_t> cells(std::size_t(N + 1) * (N + 1));
    residue::render(pool::Pool::instance(), modulus, band, cells.data());
    for (std::uint32_t n = 0; n <= N; ++n) {
        for (std::uint32_t k = 0; k <= N; ++k) {
            const std::uint32_t v = cells[std::size_t(n) * (N + 1) + k];
            if (k <= n)
                put(bytes, v);
            else if (v != residue::Outside)
                return 3;
        }
    }
    std::fwrite(bytes.data(), 1, bytes.size(), stdout);
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 4)
        return 2;
    const std::string what = argv[1];
    const std::uint64_t a = std::strtoull(argv[2], nullptr, 10);
    const std::uint64_t b = std::strtoull(argv[3], nullptr, 10);
    if (what == "residues") {
        for (int i = 3; i < argc; ++i) {
            if (const int status = table(std::uint32_t(a), true, std::strtoull(argv[i], nullptr, 10)))
                return status;
        }
        return 0;
    }
    if (what == "valuations")
        return table(std::uint32_t(a), false, b);
    if (what == "exact") {
        const unsigned maxDigits = argc > 4 ? unsigned(std::strtoul(argv[4], nullptr, 10)) : 60;
        const auto s = argc > 4 ? residue::exactBinomial(a, b, maxDigits)
                                : residue::exactBinomial(a, b);
        std::printf("%s\n", s ? s->c_str() : "-");
        return 0;
    }
    if (what == "count") {
        for (int i = 3; i < argc; ++i) {
            const residue::DigitCount c = residue::digitCount(a, std::strtoull(argv[i], nullptr, 10));
            std::printf("%llu %llu\n", static_cast<unsigned long long>(c.low),
                        static_cast<unsigned long long>(c.high));
        }
        return 0;
    }
    if (what == "digits") {
        std::printf("%.6f\n", residue::approximateDigits(a, b));
        return 0;
    }
    return 2;
}
