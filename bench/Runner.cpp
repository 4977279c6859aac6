/*
 * Collects samples from several back ends and turns them into a table. A scene starts a process on
 * each back end, the runs made in its body append finished rows, and PrintTable reads those rows
 * at the end. The order of the back ends given to the constructor indexes samples and columns
 * alike, and the last one is compared with the others. Scenes and runs pass the same name filter,
 * so a scene's names have to cover those of its runs.
 */
#include "Runner.h"

#include <algorithm>
#include <cstdio>
#include <iostream>

namespace bench {
namespace {

// Nearest rank on a sorted copy, without interpolation. Ten values at 0.9 give 0.9 * 9 + 0.5 =
// 8.6, so index 8, the ninth value; four values at 0.5 give index 2, the upper of the middle two.
// `values` must not be empty.
double Percentile(std::vector<double> values, double fraction) {
    std::sort(values.begin(), values.end());
    const size_t rank =
        static_cast<size_t>(fraction * static_cast<double>(values.size() - 1) + 0.5);
    return values[rank];
}

// Three significant digits or so, as a table is read.
std::string Number(double value) {
    char text[32];
    // 0.1234 becomes 0.123, 5.678 becomes 5.68, 56.78 becomes 56.8 and 567.8 becomes 568.
    const char* format = value < 1 ? "%.3f" : value < 10 ? "%.2f" : value < 100 ? "%.1f" : "%.0f";
    std::snprintf(text, sizeof(text), format, value);
    return text;
}

// A lone sample is kept, so that Percentile has a value to work on; it then shows up as both warm
// and cold.
std::vector<double> Warm(const std::vector<double>& samples) {
    return samples.size() < 2 ? samples : std::vector<double>(samples.begin() + 1, samples.end());
}

}  // namespace

Runner::Runner(std::vector<Backend*> backends, int samples, std::string only)
    : backends_(std::move(backends)), samples_(samples), only_(std::move(only)) {}

// One match is enough for the whole group, since a single sample measures all its rows together.
bool Runner::Wanted(const std::vector<std::string>& names) const {
    for (const std::string& name : names)
        if (name.find(only_) != std::string::npos) return true;
    return false;
}

void Runner::Run(const std::vector<std::string>& names, int count, const Sample& sample,
                 bool throughput) {
    if (!Wanted(names)) return;
    std::vector<Row> rows(names.size());
    for (size_t k = 0; k < names.size(); ++k) {
        rows[k].scenario = names[k];
        rows[k].samples.resize(backends_.size());
        rows[k].throughput = throughput;
    }
    for (int i = 0; i < count; ++i) {
        for (size_t turn = 0; turn < backends_.size(); ++turn) {
            // With three back ends, sample 1 runs them in the order 1, 2, 0. Results are stored
            // under b, not under the turn, so the columns stay put.
            const size_t b = (turn + static_cast<size_t>(i)) % backends_.size();
            const std::vector<double> measured = sample(*backends_[b]);
            for (size_t k = 0; k < names.size(); ++k) rows[k].samples[b].push_back(measured.at(k));
        }
    }
    for (Row& row : rows) {
        std::cerr << "  " << row.scenario << ": done\n";
        // Rows are added only when all their samples are in, so an exception from a sample leaves
        // no partial row.
        rows_.push_back(std::move(row));
    }
}

void Runner::Scene(const std::vector<std::string>& names, const std::string& scene, int line,
                   const std::function<void()>& body) {
    if (!Wanted(names)) return;
    std::cerr << "scene " << scene << "\n";
    for (Backend* backend : backends_) backend->LaunchToStop(scene, line);
    body();
    for (Backend* backend : backends_) backend->Kill();
}

void Runner::PrintTable() const {
    const Backend& tested = *backends_.back();
    std::string header = "\n| scenario (ms: median (p90)) |";
    std::string rule = "|---|";
    for (const Backend* backend : backends_) {
        header += std::string(" ") + backend->Name() + " |";
        rule += "---|";
    }
    std::string cold = " cold:";
    for (size_t b = 0; b + 1 < backends_.size(); ++b) {
        header += std::string(" ") + tested.Name() + " ÷ " + backends_[b]->Name() + " |";
        rule += "---|";
    }
    for (const Backend* backend : backends_)
        cold += std::string(" ") + backend->Name() + (backend == &tested ? "" : " /");
    std::cout << header << cold << " |\n" << rule << "---|\n";

    for (const Row& row : rows_) {
        std::cout << "| " << row.scenario << " |";
        std::vector<double> medians;
        for (const std::vector<double>& samples : row.samples) {
            const std::vector<double> warm = Warm(samples);
            medians.push_back(Percentile(warm, 0.5));
            // The p90 of a rate is its slow end, the 10th percentile.
            std::cout << " " << Number(medians.back()) << " ("
                      << Number(Percentile(warm, row.throughput ? 0.1 : 0.9)) << ") |";
        }
        // A ratio is a time over a time: for a rate, the rates inverted. Above 1 is slower.
        for (size_t b = 0; b + 1 < backends_.size(); ++b) {
            // Times of 2 ms for the other and 3 ms for the tested one give 3 / 2 = 1.5; rates of
            // 200 and 100 give 200 / 100 = 2.
            const double ratio =
                row.throughput ? medians[b] / medians.back() : medians.back() / medians[b];
            std::cout << " " << Number(ratio) << " |";
        }
        std::string colds;
        for (const std::vector<double>& samples : row.samples)
            colds += (colds.empty() ? " " : " / ") + Number(samples.at(0));
        std::cout << colds << " |\n";
    }
}

}  // namespace bench
