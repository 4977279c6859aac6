// Runs each scenario on every back end in one run, samples interleaved (the back end that goes
// first rotates per sample), and prints one markdown table: the median and p90 of each back end,
// the ratios of the last back end (the one under test) to each of the others, and the cold first
// samples, which are kept out of the median and p90.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "Backend.h"

namespace bench {

template <typename Work>
double Milliseconds(Work work) {
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
        .count();
}

// One sample of a scenario on one back end: one measurement per name of the scenario's rows.
using Sample = std::function<std::vector<double>(Backend&)>;

class Runner {
public:
    Runner(std::vector<Backend*> backends, int samples, std::string only);

    bool Wanted(const std::vector<std::string>& names) const;
    // Runs `sample` `count` times on each back end; `throughput` rows are rates (MB/s).
    void Run(const std::vector<std::string>& names, int count, const Sample& sample,
             bool throughput = false);
    // Every back end launches the scene and stops at its line; `body` runs; all kill the process.
    void Scene(const std::vector<std::string>& names, const std::string& scene, int line,
               const std::function<void()>& body);
    int samples() const { return samples_; }
    bool empty() const { return rows_.empty(); }
    void PrintTable() const;

private:
    struct Row {
        std::string scenario;
        std::vector<std::vector<double>> samples;  // per back end, the cold one first
        bool throughput = false;
    };

    std::vector<Backend*> backends_;
    int samples_;
    std::string only_;
    std::vector<Row> rows_;
};

}  // namespace bench
