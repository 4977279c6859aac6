#include "Memory.h"

#include <cstdio>
#include <fstream>
#include <functional>
#include <iostream>
#include <memory>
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
    std::string backend;
    int elements = 0;
    double ms = 0;
    double before = 0;
    double peak = 0;
    double after_kill = -1;  // the resident size once the debuggee is gone, if the process lives
};

// Stops afresh in the scene, the stop shown, selects `local` (which has `children`, or any number
// when -1) and runs `work` with the peak of the back end's process reset to its resident size
// first (clear_refs 5), so that its VmHWM afterwards is the peak during `work`.
Measure Listing(Backend& backend, int line, const std::string& scenario, const std::string& local,
                int64_t children, int elements, const std::function<int()>& work) {
    std::cerr << backend.Name() << ": " << scenario << "\n";
    backend.LaunchToStop("array", line);
    backend.StepOver();
    backend.Frames(1);
    const int64_t counted = backend.SelectLocal(local);
    if (children >= 0 && counted >= 0 && counted != children)
        throw std::runtime_error(std::string(backend.Name()) + ": " + local + " has " +
                                 std::to_string(counted) + " children");

    const pid_t pid = backend.MemoryPid();
    Measure measure{scenario, backend.Name(), elements};
    std::ofstream("/proc/" + std::to_string(pid) + "/clear_refs") << "5";
    measure.before = StatusMiB(pid, "VmRSS");
    if (StatusMiB(pid, "VmHWM") > measure.before + 1)
        std::cerr << "warning: the peak of process " << pid << " could not be reset\n";
    int listed = 0;
    measure.ms = Milliseconds([&] { listed = work(); });
    measure.peak = StatusMiB(pid, "VmHWM");
    if (listed != elements)
        std::cerr << "warning: " << backend.Name() << " listed " << listed << " values\n";
    backend.Kill();
    if (backend.MemoryPid() == pid) measure.after_kill = StatusMiB(pid, "VmRSS");
    return measure;
}

std::string MiB(double value) {
    return value < 0 ? "-" : std::to_string(static_cast<long long>(value + 0.5)) + " MiB";
}

}  // namespace

void RunMemory(const std::function<std::unique_ptr<DapBackend>()>& make_peer,
               const std::function<std::unique_ptr<PalindorBackend>()>& make_palindor,
               int array_line) {
    const std::string pages = "std::vector<int> of 10⁶: ten pages of 10,000 children";
    const std::string slice = "int*: a slice of 1,000,000 elements";
    // Each measure has a process of its own, so that none reuses memory another one freed.
    std::vector<Measure> measures;
    for (const bool peer : {true, false}) {
        const std::unique_ptr<Backend> backend =
            peer ? std::unique_ptr<Backend>(make_peer()) : make_palindor();
        measures.push_back(
            Listing(*backend, array_line, pages, "numbers", 1000000, kPage * kPages, [&] {
                int listed = 0;
                for (int page = 0; page < kPages; ++page)
                    listed += backend->ChildrenWithValues(page * kPage, kPage);
                return listed;
            }));
    }
    std::unique_ptr<PalindorBackend> palindor = make_palindor();
    measures.push_back(Listing(*palindor, array_line, slice, "many", -1, kSlice,
                               [&] { return palindor->SliceOfSelected(kSlice); }));

    std::printf(
        "\n| scenario | back end | time | resident before | peak | peak growth | per element | "
        "resident after the kill |\n|---|---|---|---|---|---|---|---|\n");
    for (const Measure& m : measures) {
        const double growth = m.peak - m.before;
        std::printf("| %s | %s | %.0f ms | %s | %s | %s | %.0f bytes | %s |\n", m.scenario.c_str(),
                    m.backend.c_str(), m.ms, MiB(m.before).c_str(), MiB(m.peak).c_str(),
                    MiB(growth).c_str(), growth * 1024 * 1024 / m.elements,
                    MiB(m.after_kill).c_str());
    }
}

}  // namespace bench
