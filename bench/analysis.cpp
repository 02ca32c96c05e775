// The whole analysis of many simulated sittings: the sample, item statistics and
// reliability, the Rasch calibration with its fit, the validity flags and a norm table.
// Prints one JSON line: the seconds of each part and the process's memory before and after.
//
//   bench_analysis N
#include <stdio.h>
#include <stdlib.h>
#include <sys/resource.h>

#include <chrono>

#include "analysis/report.h"
#include "simulate.h"

namespace {

double now()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

long peak_kb()
{
    struct rusage u;
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
}

}  // namespace

int main(int argc, char **argv)
{
    simulation sim;
    sim.n = argc > 1 ? atoi(argv[1]) : 100000;
    sim.seed = 99;
    std::vector<sitting> records = simulate(sim);
    long before = peak_kb();
    double t0 = now();
    sample s = select_sample(records, {});
    double t1 = now();
    // As qz_analysis does: the records go once the sample holds what it needs of them.
    std::vector<sitting>().swap(records);
    item_analysis items = analyse_items(s);
    double t2 = now();
    rasch_result rasch = calibrate(s);
    double t3 = now();
    validity v = check_validity(s, rasch);
    double t4 = now();
    norm_table norms = build_norms(s, default_bands(), "bench");
    double t5 = now();
    printf("{\"n\": %zu, \"sample_s\": %.4f, \"items_s\": %.4f, \"rasch_s\": %.4f, "
           "\"validity_s\": %.4f, \"norms_s\": %.4f, \"total_s\": %.4f, \"records_kb\": %ld, "
           "\"peak_kb\": %ld, \"kr20\": %.4f, \"iterations\": %d}\n",
           s.rows.size(), t1 - t0, t2 - t1, t3 - t2, t4 - t3, t5 - t4, t5 - t0, before,
           peak_kb(), items.rel.kr20, rasch.iterations);
    return rasch.ok && norms.bands.size() > 0 ? 0 : 1;
}
