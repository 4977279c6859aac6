// Runs each scenario on both back ends in one run, samples interleaved (the order alternates per
// sample), and prints a markdown table of medians and ratios. The first sample of each back end
// is reported apart as the cold one; median and p90 are taken over the others.
//
//   palindor_bench [--samples N] [--only TEXT] [--wrap "COMMAND ARGS"]
//   palindor_bench --calls
//   palindor_bench --pivot
//
// --only keeps the scenarios whose name contains TEXT; --wrap starts palindor under a command
// (for example "valgrind --tool=callgrind") to profile it. --calls prints instead the time of each
// SB call behind a frame record and a value (see CallCensus.h). --pivot prints instead how the
// time of a disassembly up to a pivot grows with the window below the pivot (Palindor alone).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iostream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <lldb/API/LLDB.h>

#include "CallCensus.h"
#include "PalindorBackend.h"
#include "SbBackend.h"

namespace bench {
namespace {

constexpr uint64_t kOutputBytes = 20u << 20;
constexpr uint64_t kOutputWrites = 320;

using Sample = std::function<std::vector<double>(Backend&)>;

struct Row {
    std::string scenario;
    std::vector<double> sb;
    std::vector<double> palindor;
    bool throughput = false;  // samples are MB/s rather than milliseconds
};

template <typename Work>
double Milliseconds(Work work) {
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
        .count();
}

std::vector<std::string> Split(const std::string& text) {
    std::istringstream in(text);
    std::vector<std::string> words;
    for (std::string word; in >> word;) words.push_back(word);
    return words;
}

// Source lines that hold `text`, 1-based.
std::vector<int> LinesHolding(const std::string& source, const std::string& text) {
    std::ifstream in(source);
    std::vector<int> lines;
    std::string line;
    for (int number = 1; std::getline(in, line); ++number)
        if (line.find(text) != std::string::npos) lines.push_back(number);
    if (lines.empty()) throw std::runtime_error("no line of " + source + " holds " + text);
    return lines;
}

double Percentile(std::vector<double> values, double fraction) {
    std::sort(values.begin(), values.end());
    const size_t rank =
        static_cast<size_t>(fraction * static_cast<double>(values.size() - 1) + 0.5);
    return values[rank];
}

std::string Format(double value, bool throughput) {
    char text[64];
    if (throughput)
        std::snprintf(text, sizeof(text), "%.1f MB/s", value);
    else if (value < 10)
        std::snprintf(text, sizeof(text), "%.3f ms", value);
    else
        std::snprintf(text, sizeof(text), "%.1f ms", value);
    return text;
}

std::string Cell(const std::vector<double>& samples, bool throughput) {
    if (samples.size() < 2) return samples.empty() ? "-" : Format(samples[0], throughput);
    const std::vector<double> warm(samples.begin() + 1, samples.end());
    // The p90 of a throughput is its slow end, the 10th percentile of the rates.
    return Format(Percentile(warm, 0.5), throughput) + " (p90 " +
           Format(Percentile(warm, throughput ? 0.1 : 0.9), throughput) + ")";
}

void PrintTable(const std::vector<Row>& rows) {
    std::cout << "\n| scenario | SB API (median) | Palindor (median) | ratio | cold SB | cold "
                 "Palindor |\n|---|---|---|---|---|---|\n";
    for (const Row& row : rows) {
        const auto median = [](const std::vector<double>& samples) {
            return samples.size() < 2 ? samples.at(0)
                                      : Percentile({samples.begin() + 1, samples.end()}, 0.5);
        };
        // The ratio is Palindor's time over the SB API's: for a throughput, the rates inverted.
        const double ratio = row.throughput ? median(row.sb) / median(row.palindor)
                                            : median(row.palindor) / median(row.sb);
        char ratio_text[32];
        std::snprintf(ratio_text, sizeof(ratio_text), "%.2f", ratio);
        std::cout << "| " << row.scenario << " | " << Cell(row.sb, row.throughput) << " | "
                  << Cell(row.palindor, row.throughput) << " | " << ratio_text << " | "
                  << Format(row.sb.at(0), row.throughput) << " | "
                  << Format(row.palindor.at(0), row.throughput) << " |\n";
    }
}

class Runner {
public:
    Runner(Backend& sb, Backend& palindor, int samples, std::string only)
        : sb_(sb), palindor_(palindor), samples_(samples), only_(std::move(only)) {}

    bool Wanted(const std::vector<std::string>& names) const {
        for (const std::string& name : names)
            if (name.find(only_) != std::string::npos) return true;
        return false;
    }

    // Runs `sample` `count` times per back end, alternating which goes first. A sample yields one
    // measurement per name.
    void Run(const std::vector<std::string>& names, int count, const Sample& sample,
             bool throughput = false) {
        if (!Wanted(names)) return;
        std::vector<Row> rows(names.size());
        for (size_t k = 0; k < names.size(); ++k) {
            rows[k].scenario = names[k];
            rows[k].throughput = throughput;
        }
        for (int i = 0; i < count; ++i) {
            Backend* order[2] = {&sb_, &palindor_};
            if (i % 2 == 1) std::swap(order[0], order[1]);
            for (Backend* backend : order) {
                const std::vector<double> measured = sample(*backend);
                for (size_t k = 0; k < names.size(); ++k)
                    (backend == &sb_ ? rows[k].sb : rows[k].palindor).push_back(measured.at(k));
            }
        }
        for (Row& row : rows) {
            std::cerr << "  " << row.scenario << ": done\n";
            rows_.push_back(std::move(row));
        }
    }

    // Both back ends launch the scene and stop at its line; `body` runs; both kill the process.
    void Scene(const std::vector<std::string>& names, const std::string& scene, int line,
               const std::function<void()>& body) {
        if (!Wanted(names)) return;
        std::cerr << "scene " << scene << "\n";
        sb_.LaunchToStop(scene, line);
        palindor_.LaunchToStop(scene, line);
        body();
        sb_.Kill();
        palindor_.Kill();
    }

    int samples() const { return samples_; }
    const std::vector<Row>& rows() const { return rows_; }

private:
    Backend& sb_;
    Backend& palindor_;
    int samples_;
    std::string only_;
    std::vector<Row> rows_;
};

void Expect(bool holds, const std::string& what) {
    if (!holds) std::cerr << "warning: " << what << "\n";
}

// The pivot walk over windows of growing size below a pivot inside a 400 KB array: every byte of
// the window is decoded on the way back, and the time per KiB stays flat when the walk is linear
// in the window.
void PivotCurve(PalindorBackend&& palindor, int array_line, int samples) {
    palindor.LaunchToStop("array", array_line);
    const uint64_t pivot = palindor.LocalAddress("big") + 390000;
    // The length of the instruction that the array's bytes decode to at the pivot.
    constexpr uint32_t kPivotSize = 4;
    std::printf("| window below the pivot | median | per KiB |\n|---|---|---|\n");
    for (const uint64_t window : {4096u, 16384u, 65536u, 262144u}) {
        std::vector<double> times;
        for (int sample = 0; sample < samples; ++sample) {
            times.push_back(
                Milliseconds([&] { palindor.DisassembleUntilPivot(pivot, window, kPivotSize); }));
        }
        std::sort(times.begin(), times.end());
        const double median = times[times.size() / 2];
        std::printf("| %llu KiB | %.2f ms | %.3f ms |\n",
                    static_cast<unsigned long long>(window / 1024), median,
                    median / static_cast<double>(window / 1024));
    }
    palindor.Kill();
}

int Main(int argc, char** argv) {
    int samples = 11;
    std::string only;
    std::vector<std::string> wrapper;
    bool census = false;
    bool pivot = false;
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        if (option == "--samples" && i + 1 < argc) {
            samples = std::max(2, std::atoi(argv[++i]));
        } else if (option == "--only" && i + 1 < argc) {
            only = argv[++i];
        } else if (option == "--calls") {
            census = true;
        } else if (option == "--pivot") {
            pivot = true;
        } else if (option == "--wrap" && i + 1 < argc) {
            wrapper = Split(argv[++i]);
        } else {
            std::cerr << "usage: palindor_bench [--samples N] [--only TEXT] [--wrap \"COMMAND\"] | "
                         "--calls | --pivot\n";
            return 2;
        }
    }

    // Debian's liblldb finds neither its debug server nor its Python package on its own; these
    // are the paths palindor sets for itself.
    setenv("LLDB_DEBUGSERVER_PATH", BENCH_LLDB_SERVER, 0);
    setenv("PYTHONPATH", BENCH_LLDB_PYTHON_PATH, 0);
    lldb::SBDebugger::Initialize();

    const std::string program = BENCH_DEBUGGEE;
    const std::string source = BENCH_DEBUGGEE_SOURCE;
    const auto marker = [&source](const std::string& scene) {
        return LinesHolding(source, "// bench: " + scene).at(0);
    };
    const std::vector<int> call_lines = LinesHolding(source, "= add(");
    if (census) {
        RunCallCensus(program, source, marker("deep"), marker("array"));
        lldb::SBDebugger::Terminate();
        return 0;
    }

    if (pivot) {
        PivotCurve(PalindorBackend(BENCH_PALINDOR, wrapper, program, source), marker("array"),
                   samples);
        lldb::SBDebugger::Terminate();
        return 0;
    }

    int result = 0;
    {
        SbBackend sb(program, source);
        PalindorBackend palindor(BENCH_PALINDOR, wrapper, program, source);
        std::cerr << "palindor runs as process " << palindor.pid() << "\n";
        Runner run(sb, palindor, samples, only);
        const int n = run.samples();

        run.Run({"launch to first stop"}, std::max(2, n / 2), [&](Backend& backend) {
            const double ms = Milliseconds([&] { backend.LaunchToStop("step", marker("step")); });
            backend.Kill();
            return std::vector<double>{ms};
        });

        const std::vector<std::string> stepping = {"step over", "step into",
                                                   "step over + IDE refresh"};
        run.Scene(stepping, "step", marker("step"), [&] {
            run.Run({stepping[0]}, n, [](Backend& backend) {
                return std::vector<double>{Milliseconds([&] { backend.StepOver(); })};
            });
            run.Run({stepping[1]}, n, [&](Backend& backend) {
                const auto on_call = [&] {
                    return std::count(call_lines.begin(), call_lines.end(), backend.StopLine()) > 0;
                };
                for (int guard = 0; !on_call() && guard < 10; ++guard) backend.StepOver();
                const double ms = Milliseconds([&] { backend.StepInto(); });
                backend.StepOut();
                backend.StepOver();
                return std::vector<double>{ms};
            });
            run.Run({stepping[2]}, n, [](Backend& backend) {
                return std::vector<double>{Milliseconds([&] {
                    backend.StepOver();
                    backend.Refresh();
                })};
            });
        });

        run.Scene({"continue to a breakpoint"}, "continue", marker("continue"), [&] {
            run.Run({"continue to a breakpoint"}, n, [](Backend& backend) {
                return std::vector<double>{Milliseconds([&] { backend.ContinueToStop(); })};
            });
        });

        const std::vector<std::string> deep = {"deep stack: first 20 frames",
                                               "deep stack: all frames (~5,000)",
                                               "deep stack: first 20 after the full listing"};
        run.Scene(deep, "deep", marker("deep"), [&] {
            run.Run({deep[0]}, n, [](Backend& backend) {
                backend.StepOver();
                int listed = 0;
                const double ms = Milliseconds([&] { listed = backend.Frames(20); });
                Expect(listed == 20, std::string(backend.Name()) + " listed " +
                                         std::to_string(listed) + " of 20 frames");
                return std::vector<double>{ms};
            });
            run.Run({deep[1], deep[2]}, n, [](Backend& backend) {
                backend.StepOver();
                int listed = 0;
                const double all = Milliseconds([&] { listed = backend.Frames(1000000); });
                Expect(listed > 5000, std::string(backend.Name()) + " listed only " +
                                          std::to_string(listed) + " frames");
                const double again = Milliseconds([&] { backend.Frames(20); });
                return std::vector<double>{all, again};
            });
        });

        run.Scene({"200 locals with values"}, "locals", marker("locals"), [&] {
            run.Run({"200 locals with values"}, n, [](Backend& backend) {
                backend.StepOver();
                int listed = 0;
                const double ms = Milliseconds([&] { listed = backend.LocalsWithValues(); });
                Expect(listed >= 200, std::string(backend.Name()) + " listed " +
                                          std::to_string(listed) + " locals");
                return std::vector<double>{ms};
            });
        });

        const std::vector<std::string> arrays = {"int[100000]: 10,000 children with values",
                                                 "std::vector<int>: 10,000 children with values"};
        run.Scene(arrays, "array", marker("array"), [&] {
            const char* locals[] = {"big", "numbers"};
            for (int k = 0; k < 2; ++k) {
                run.Run({arrays[k]}, n, [&](Backend& backend) {
                    backend.StepOver();
                    backend.SelectLocal(locals[k]);
                    int listed = 0;
                    const double ms =
                        Milliseconds([&] { listed = backend.ChildrenWithValues(10000); });
                    Expect(listed == 10000, std::string(backend.Name()) + " listed " +
                                                std::to_string(listed) + " children");
                    return std::vector<double>{ms};
                });
            }
        });

        run.Run(
            {"output: 20 MiB in 64 KiB writes"}, std::max(2, n / 3),
            [&](Backend& backend) {
                backend.LaunchToStop("output", marker("output"));
                uint64_t bytes = 0;
                const double ms =
                    Milliseconds([&] { bytes = backend.ContinueToExitCountingOutput(); });
                // A terminal turns each of the 320 line feeds into two bytes.
                Expect(bytes == kOutputBytes || bytes == kOutputBytes + kOutputWrites,
                       std::string(backend.Name()) + " saw " + std::to_string(bytes) +
                           " output bytes");
                return std::vector<double>{double(bytes) / 1e6 / (ms / 1e3)};
            },
            true);

        if (run.rows().empty()) {
            std::cerr << "no scenario matches \"" << only << "\"\n";
            result = 2;
        } else {
            PrintTable(run.rows());
        }
    }
    lldb::SBDebugger::Terminate();
    return result;
}

}  // namespace
}  // namespace bench

int main(int argc, char** argv) {
    try {
        return bench::Main(argc, argv);
    } catch (const std::exception& failure) {
        std::cerr << "benchmark failed: " << failure.what() << "\n";
        return 1;
    }
}
