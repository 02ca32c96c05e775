#include "simulate.h"

#include <math.h>
#include <stdio.h>

#include <random>

namespace {

// Uniform in (0, 1) from the generator's raw bits, which the standard fixes for mt19937.
double uniform(std::mt19937 &g)
{
    return (g() + 0.5) / 4294967296.0;
}

double normal(std::mt19937 &g)
{
    return sqrt(-2 * log(uniform(g))) * cos(2 * M_PI * uniform(g));
}

}  // namespace

std::vector<double> simulated_difficulties()
{
    std::vector<double> b;
    for (int i = 0; i < item_count; i++)
        b.push_back(-2.4 + 4.8 * ((i * 37) % item_count) / (item_count - 1.0));
    return b;
}

std::vector<sitting> simulate(const simulation &sim, std::vector<double> *abilities)
{
    std::mt19937 g(sim.seed);
    std::vector<double> b = simulated_difficulties();
    std::vector<sitting> out;
    const int64_t day = 86400000, march = 1772323200000;    // 2026-03-01
    for (int v = 0; v < sim.n; v++) {
        double theta = sim.mean + sim.sd * normal(g);
        if (abilities)
            abilities->push_back(theta);
        sitting s = begin_sitting("qz_web", march + (v % 28) * day + 9 * 3600000 + v * 1000);
        s.name = "p" + std::to_string(v + 1);
        s.group = v % 2 ? "7Б" : "7А";
        char birth[16];
        snprintf(birth, sizeof birth, "%04d-%02d-%02d", 2012 + v % 7 - 1 - 4 * (v % 3 == 0),
                 1 + v % 12, 1 + v % 28);
        s.birth = birth;
        // Those who stop, stop at one of four items, so that R's estimation, which works through
        // each pattern of items taken, stays quick.
        int stop = uniform(g) < sim.stop_share ? 44 + 4 * int(uniform(g) * 4) : item_count;
        int64_t at = s.start;
        for (int16_t i = 0; i < stop; i++) {
            double bi = b[size_t(i)] + (i == sim.dif_item && v % 2 ? sim.dif_shift : 0);
            bool right = uniform(g) < 1 / (1 + exp(bi - theta));
            int key = s.key[size_t(i)] - '0', options = option_count(i);
            int option = key;
            if (!right) {
                option = 1 + int(uniform(g) * (options - 1));
                option += option >= key;
            }
            // Harder items take longer: 14 s at difficulty 0, spread by a log-normal factor.
            int64_t ms = int64_t(1000 * (14 + 2 * bi) * exp(0.4 * normal(g)));
            record_answer(s, i, int16_t(option), ms);
            at += ms;
        }
        end_sitting(s, stop == item_count ? sitting_outcome::done : sitting_outcome::abandoned,
                    at);
        out.push_back(s);
    }
    return out;
}
