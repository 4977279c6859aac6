// Runs each scenario on three back ends in one run, samples interleaved, and prints one markdown
// table (see Runner.h): LLDB's SB API in this process, lldb-vscode over the Debug Adapter
// Protocol, and Palindor over its wire.
//
//   palindor_bench [--samples N] [--only TEXT] [--wrap "COMMAND ARGS"]
//   palindor_bench --memory | --calls | --pivot
//
// --only keeps the scenarios whose name contains TEXT; --wrap starts palindor under a command
// (for example "valgrind --tool=callgrind") to profile it. --memory prints instead the peak
// memory of long listings (see Memory.h); --calls the time of each SB call behind a frame record
// and a value (see CallCensus.h); --pivot how the time of a disassembly up to a pivot grows with
// the window below the pivot (Palindor alone).
#include <signal.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include <lldb/API/LLDB.h>

#include "CallCensus.h"
#include "DapBackend.h"
#include "Memory.h"
#include "PalindorBackend.h"
#include "Runner.h"
#include "SbBackend.h"

namespace bench {
namespace {

constexpr uint64_t kOutputBytes = 20u << 20;
constexpr uint64_t kOutputWrites = 320;
constexpr int kDeepFrames = 5006;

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

void Expect(bool holds, const std::string& what) {
    if (!holds) std::cerr << "warning: " << what << "\n";
}

// A count that makes a scenario measure the wrong work (a container whose formatter is missing
// shows no elements) ends the run.
void Require(int64_t counted, int64_t expected, const Backend& backend, const std::string& what) {
    if (counted >= 0 && counted != expected)
        throw std::runtime_error(std::string(backend.Name()) + ": " + what + " has " +
                                 std::to_string(counted) + " children, not " +
                                 std::to_string(expected));
}

// The pivot walk over windows of growing size below a pivot inside a 400 KB array: every byte of
// the window is decoded on the way back, and the time per KiB stays flat when the walk is linear
// in the window.
void PivotCurve(PalindorBackend& palindor, int array_line, int samples) {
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

// The line where the scene stops.
int Marker(const std::string& source, const std::string& scene) {
    return LinesHolding(source, "// bench: " + scene).at(0);
}

// The scenarios of the table. A scenario's stop is shown (its innermost frame listed, as an
// IDE does at every stop) before the values of that stop are timed.
void RunScenarios(Runner& run, const std::string& source) {
    const auto marker = [&source](const std::string& scene) { return Marker(source, scene); };
    const std::vector<int> call_lines = LinesHolding(source, "= add(");
    const int n = run.samples();

    run.Run({"launch to first stop"}, std::max(2, n / 2), [&](Backend& backend) {
        const double ms = Milliseconds([&] { backend.LaunchToStop("step", marker("step")); });
        backend.Kill();
        return std::vector<double>{ms};
    });

    const std::vector<std::string> stepping = {"step over", "step into", "step over + IDE refresh"};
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

    const std::vector<std::string> deep = {"5,006 frames, all",
                                           "5,006 frames, first 20 after the full listing",
                                           "5,006 frames, first 20"};
    run.Scene(deep, "deep", marker("deep"), [&] {
        run.Run({deep[0], deep[1]}, n, [](Backend& backend) {
            backend.StepOver();
            int listed = 0;
            const double all = Milliseconds([&] { listed = backend.Frames(1000000); });
            Expect(listed == kDeepFrames,
                   std::string(backend.Name()) + " listed " + std::to_string(listed) + " frames");
            const double again = Milliseconds([&] { backend.Frames(20); });
            return std::vector<double>{all, again};
        });
        run.Run({deep[2]}, n, [](Backend& backend) {
            backend.StepOver();
            int listed = 0;
            const double ms = Milliseconds([&] { listed = backend.Frames(20); });
            Expect(listed == 20, std::string(backend.Name()) + " listed " + std::to_string(listed) +
                                     " of 20 frames");
            return std::vector<double>{ms};
        });
    });

    run.Scene({"200 locals with values"}, "locals", marker("locals"), [&] {
        run.Run({"200 locals with values"}, n, [](Backend& backend) {
            backend.StepOver();
            backend.Frames(1);
            int listed = 0;
            const double ms = Milliseconds([&] { listed = backend.LocalsWithValues(); });
            Expect(listed >= 200,
                   std::string(backend.Name()) + " listed " + std::to_string(listed) + " locals");
            return std::vector<double>{ms};
        });
    });

    struct Children {
        std::string scenario;
        const char* local;
        int64_t size;
        int offset;
        int count;
    };
    const std::vector<Children> children = {
        {"struct of 200 fields, its children with values", "wide", 200, 0, 200},
        {"std::vector<int> of 10⁶: 100 children at 0", "numbers", 1000000, 0, 100},
        {"std::vector<int> of 10⁶: 10,000 children", "numbers", 1000000, 0, 10000},
        {"int[100000]: 100 children at 50,000", "big", 100000, 50000, 100},
        {"int[100000]: 10,000 children", "big", 100000, 0, 10000},
    };
    std::vector<std::string> names;
    for (const Children& c : children) names.push_back(c.scenario);
    run.Scene(names, "array", marker("array"), [&] {
        for (const Children& c : children) {
            run.Run({c.scenario}, n, [&](Backend& backend) {
                backend.StepOver();
                backend.Frames(1);
                Require(backend.SelectLocal(c.local), c.size, backend, c.local);
                int listed = 0;
                const double ms =
                    Milliseconds([&] { listed = backend.ChildrenWithValues(c.offset, c.count); });
                Expect(listed == c.count, std::string(backend.Name()) + " listed " +
                                              std::to_string(listed) + " children");
                return std::vector<double>{ms};
            });
        }
    });

    run.Run(
        {"20 MiB of output in 64 KiB writes (MB/s)"}, std::max(2, n / 3),
        [&](Backend& backend) {
            backend.LaunchToStop("output", marker("output"));
            uint64_t bytes = 0;
            const double ms = Milliseconds([&] { bytes = backend.ContinueToExitCountingOutput(); });
            // A terminal turns each of the 320 line feeds into two bytes.
            Expect(bytes == kOutputBytes || bytes == kOutputBytes + kOutputWrites,
                   std::string(backend.Name()) + " saw " + std::to_string(bytes) + " output bytes");
            return std::vector<double>{double(bytes) / 1e6 / (ms / 1e3)};
        },
        true);
}

int Main(int argc, char** argv) {
    int samples = 11;
    std::string only;
    std::vector<std::string> wrapper;
    std::string mode;
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        if (option == "--samples" && i + 1 < argc) {
            samples = std::max(2, std::atoi(argv[++i]));
        } else if (option == "--only" && i + 1 < argc) {
            only = argv[++i];
        } else if (option == "--memory" || option == "--calls" || option == "--pivot") {
            mode = option;
        } else if (option == "--wrap" && i + 1 < argc) {
            wrapper = Split(argv[++i]);
        } else {
            std::cerr << "usage: palindor_bench [--samples N] [--only TEXT] [--wrap \"COMMAND\"] | "
                         "--memory | --calls | --pivot\n";
            return 2;
        }
    }

    // Debian's liblldb finds neither its debug server nor its Python package on its own; these
    // are the paths palindor sets for itself. A broken pipe to the adapter is an error, not a
    // signal that ends the run.
    setenv("LLDB_DEBUGSERVER_PATH", BENCH_LLDB_SERVER, 0);
    setenv("PYTHONPATH", BENCH_LLDB_PYTHON_PATH, 0);
    signal(SIGPIPE, SIG_IGN);
    lldb::SBDebugger::Initialize();

    const std::string program = BENCH_DEBUGGEE;
    const std::string source = BENCH_DEBUGGEE_SOURCE;
    const auto marker = [&source](const std::string& scene) { return Marker(source, scene); };
    int result = 0;
    // The back ends end before LLDB is terminated.
    {
        const auto peer = [&] {
            return std::make_unique<DapBackend>(BENCH_LLDB_VSCODE, BENCH_LLDB_PYTHON_PATH,
                                                BENCH_PYTHON_HOME, program, source);
        };
        const auto palindor = [&] {
            return std::make_unique<PalindorBackend>(BENCH_PALINDOR, wrapper, program, source);
        };
        if (mode == "--calls") {
            RunCallCensus(program, source, marker("deep"), marker("array"));
        } else if (mode == "--pivot") {
            PivotCurve(*palindor(), marker("array"), samples);
        } else if (mode == "--memory") {
            RunMemory(peer, palindor, marker("array"));
        } else {
            SbBackend sb(program, source);
            const std::unique_ptr<DapBackend> adapter = peer();
            const std::unique_ptr<PalindorBackend> wire = palindor();
            std::cerr << "palindor runs as process " << wire->MemoryPid() << "\n";
            Runner run({&sb, adapter.get(), wire.get()}, samples, only);
            RunScenarios(run, source);
            if (run.empty()) {
                std::cerr << "no scenario matches \"" << only << "\"\n";
                result = 2;
            } else {
                run.PrintTable();
            }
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
