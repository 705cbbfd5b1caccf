#pragma once
// Seeded pseudo-random numbers for the demo data: xoshiro256** seeded through
// splitmix64, so that one seed always gives the same data on every machine.
#include <cstdint>
#include <vector>

namespace zor::demo {

class Prng {
public:
    explicit Prng(std::uint64_t seed) {
        std::uint64_t x = seed;
        for (auto& s : s_) s = splitmix64(x);
    }

    std::uint64_t next() {
        const std::uint64_t result = rotl(s_[1] * 5, 7) * 9;
        const std::uint64_t t = s_[1] << 17;
        s_[2] ^= s_[0];
        s_[3] ^= s_[1];
        s_[1] ^= s_[2];
        s_[0] ^= s_[3];
        s_[2] ^= t;
        s_[3] = rotl(s_[3], 45);
        return result;
    }

    // Uniform integer in [lo, hi] (both inclusive), without modulo bias.
    std::int64_t range(std::int64_t lo, std::int64_t hi) {
        const std::uint64_t span = std::uint64_t(hi - lo) + 1;
        if (span == 0) return std::int64_t(next());
        const std::uint64_t limit = UINT64_MAX - UINT64_MAX % span;
        std::uint64_t r;
        do { r = next(); } while (r >= limit);
        return lo + std::int64_t(r % span);
    }

    // Uniform real in [0, 1).
    double unit() { return double(next() >> 11) * (1.0 / 9007199254740992.0); }

    bool chance(double p) { return unit() < p; }

    // Index chosen with the given relative weights.
    std::size_t weighted(const std::vector<int>& weights) {
        long long total = 0;
        for (int w : weights) total += w;
        long long r = range(0, total - 1);
        for (std::size_t i = 0; i < weights.size(); ++i) {
            if (r < weights[i]) return i;
            r -= weights[i];
        }
        return weights.size() - 1;
    }

    template <class T>
    const T& pick(const std::vector<T>& items) { return items[std::size_t(range(0, std::int64_t(items.size()) - 1))]; }

    // A new independent stream derived from this one (for one company or one
    // employee), so that adding rows to one part does not shift the others.
    Prng fork(std::uint64_t salt) { return Prng(next() ^ (salt * 0x9E3779B97F4A7C15ull)); }

    static std::uint64_t splitmix64(std::uint64_t& x) {
        std::uint64_t z = (x += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }

private:
    static std::uint64_t rotl(std::uint64_t x, int k) { return (x << k) | (x >> (64 - k)); }
    std::uint64_t s_[4];
};

}  // namespace zor::demo
