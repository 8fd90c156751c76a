// The counting engine's figures: a row's residues for the largest prime
// modulus, and the exponents of 2 over all rows to 10^18. Each line is the
// median of several counts, the modulus's tables built beforehand.

#include "bench/benches.h"
#include "count/Count.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double countMs(const residue::Modulus &modulus, const count::Region &region, int repeats)
{
    std::vector<double> times;
    std::uint64_t sink = 0;
    for (int i = 0; i < repeats; ++i) {
        const auto start = Clock::now();
        const std::optional<count::Counts> counts =
            count::count(pool::Pool::instance(), modulus, region);
        times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        sink += std::uint64_t(counts->notDivisible + counts->residues.size());
    }
    if (sink == 1)
        std::printf(" ");
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

} // namespace

void runCountBench()
{
    std::printf("\nCounts\n");
    const std::uint64_t p = 999983;
    const residue::Modulus prime{ std::uint32_t(p) }, power(std::uint32_t(1) << 19);
    std::printf("stats row 10^18, modulus 999983, residues: %.1f ms\n",
                countMs(prime, count::Region::row(residue::MaxRow), 5));
    std::printf("stats row 999983^3 - 1, modulus 999983, residues: %.1f ms\n",
                countMs(prime, count::Region::row(p * p * p - 1), 5));
    std::printf("stats rows 0..999999999999999999, modulus 2^19, valuations: %.3f ms\n",
                countMs(power, count::Region::rows(0, residue::MaxRow), 21));
}
