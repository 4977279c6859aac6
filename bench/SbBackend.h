// The direct back end: LLDB's SB API in the benchmark's own process, in asynchronous mode with the
// debugger's listener, reading the same things an IDE shows (the fields of Palindor's records).
#pragma once

#include <lldb/API/LLDB.h>

#include "Backend.h"

namespace bench {

class SbBackend : public Backend {
public:
    SbBackend(const std::string& program, const std::string& source);
    ~SbBackend() override;
    const char* Name() const override { return "SB API"; }

    void LaunchToStop(const std::string& scene, int line) override;
    void Kill() override;
    void StepOver() override;
    void StepInto() override;
    void StepOut() override;
    void ContinueToStop() override;
    uint64_t ContinueToExitCountingOutput() override;
    int StopLine() override;
    void Refresh() override;
    int Frames(int count) override;
    int LocalsWithValues() override;
    int64_t SelectLocal(const std::string& name) override;
    int ChildrenWithValues(int offset, int count) override;

private:
    // Handles process events (draining output) until the process reaches `wanted`.
    void WaitForState(lldb::StateType wanted);
    void DrainOutput();
    // What the stop report carries: the stop reasons that choose the thread, that thread and
    // its selected frame.
    void ReadStop();
    lldb::SBThread StoppedThread();

    std::string program_;
    std::string source_;
    lldb::SBDebugger debugger_;
    lldb::SBTarget target_;
    lldb::SBProcess process_;
    lldb::SBValue selected_;
    uint64_t output_bytes_ = 0;
};

}  // namespace bench
