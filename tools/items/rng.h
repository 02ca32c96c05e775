// The generator's own random numbers: SplitMix64, bounded integers and Fisher-Yates, so that
// the same source gives the same pictures whatever the compiler and its library.
#ifndef QZ_ITEMS_RNG_H
#define QZ_ITEMS_RNG_H

#include <stdint.h>

#include <utility>
#include <vector>

struct rng {
    uint64_t state;

    explicit rng(uint64_t seed) : state(seed) {}

    uint64_t next()
    {
        uint64_t z = (state += 0x9e3779b97f4a7c15ull);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
        return z ^ (z >> 31);
    }

    // 0 to n - 1, without the bias of a plain modulo.
    int below(int n)
    {
        uint64_t limit = UINT64_MAX - UINT64_MAX % uint64_t(n);
        uint64_t v;
        do
            v = next();
        while (v >= limit);
        return int(v % uint64_t(n));
    }

    template <class T> void shuffle(std::vector<T> &v)
    {
        for (size_t i = v.size(); i > 1; i--)
            std::swap(v[i - 1], v[size_t(below(int(i)))]);
    }
};

#endif
