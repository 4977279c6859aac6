#include "Memory.h"

#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>

#include "Runner.h"

namespace bench {
namespace {

constexpr int kPage = 10000;
constexpr int kPages = 10;
constexpr int kSlice = 1000000;

std::string StatusPath(pid_t pid) { return "/proc/" + std::to_string(pid) + "/status"; }

// A field of /proc/PID/status in MiB, such as "VmRSS" or "VmHWM".
double StatusMiB(pid_t pid, const std::string& field) {
    std::ifstream status(StatusPath(pid));
    for (std::string line; std::getline(status, line);) {
        if (line.rfind(field + ":", 0) != 0) continue;
        std::istringstream numbers(line.substr(field.size() + 1));
        double kib = 0;
        numbers >> kib;
        return kib / 1024;
    }
    throw std::runtime_error("no " + field + " in " + StatusPath(pid));
}

struct Measure {
    std::string scenario;
    const char* backend;
    int elements;
    double ms = 0;
    double before = 0;
    double peak = 0;
};

// Runs `work` with the peak of `pid` reset to its resident size first (clear_refs 5), so that
// its VmHWM afterwards is the peak during `work`.
Measure Peak(Measure measure, pid_t pid, const std::function<void()>& work) {
    std::ofstream("/proc/" + std::to_string(pid) + "/clear_refs") << "5";
    measure.before = StatusMiB(pid, "VmRSS");
    if (StatusMiB(pid, "VmHWM") > measure.before + 1)
        std::cerr << "warning: the peak of process " << pid << " could not be reset\n";
    measure.ms = Milliseconds(work);
    measure.peak = StatusMiB(pid, "VmHWM");
    return measure;
}

// Stops afresh in the scene, the stop shown, and selects `local`, which has `children` (-1: any
// number).
void SelectAtStop(Backend& backend, int line, const std::string& local, int64_t children) {
    backend.LaunchToStop("array", line);
    backend.StepOver();
    backend.Frames(1);
    const int64_t counted = backend.SelectLocal(local);
    if (children >= 0 && counted >= 0 && counted != children)
        throw std::runtime_error(std::string(backend.Name()) + ": " + local + " has " +
                                 std::to_string(counted) + " children");
}

}  // namespace

void RunMemory(PalindorBackend& palindor, DapBackend& peer, int array_line) {
    std::vector<Measure> measures;
    for (Backend* backend : std::vector<Backend*>{&peer, &palindor}) {
        std::cerr << backend->Name() << ": ten pages of children\n";
        SelectAtStop(*backend, array_line, "numbers", 1000000);
        int listed = 0;
        measures.push_back(Peak({"std::vector<int> of 10⁶: ten pages of 10,000 children",
                                 backend->Name(), kPage * kPages},
                                backend->MemoryPid(), [&] {
                                    for (int page = 0; page < kPages; ++page)
                                        listed += backend->ChildrenWithValues(page * kPage, kPage);
                                }));
        if (listed != kPage * kPages)
            std::cerr << "warning: " << backend->Name() << " listed " << listed << " children\n";
        backend->Kill();
    }

    std::cerr << "Palindor: a slice of " << kSlice << " elements\n";
    SelectAtStop(palindor, array_line, "many", -1);
    int sliced = 0;
    measures.push_back(Peak({"int*: a slice of 1,000,000 elements", palindor.Name(), kSlice},
                            palindor.MemoryPid(),
                            [&] { sliced = palindor.SliceOfSelected(kSlice); }));
    if (sliced != kSlice) std::cerr << "warning: the slice holds " << sliced << " elements\n";
    palindor.Kill();

    std::printf(
        "\n| scenario | back end | time | resident before | peak | peak growth | per element |\n"
        "|---|---|---|---|---|---|---|\n");
    for (const Measure& m : measures) {
        const double growth = m.peak - m.before;
        std::printf("| %s | %s | %.0f ms | %.0f MiB | %.0f MiB | %.0f MiB | %.0f bytes |\n",
                    m.scenario.c_str(), m.backend, m.ms, m.before, m.peak, growth,
                    growth * 1024 * 1024 / m.elements);
    }
}

}  // namespace bench
