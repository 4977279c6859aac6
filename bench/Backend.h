// What the benchmark asks of a debugger back end. Each operation returns once its work is done
// (a resume once the process has stopped again), so the caller can time it from outside. Each
// back end does the work an IDE's view needs: Palindor over its wire, lldb-vscode over the Debug
// Adapter Protocol, and the SB API in the benchmark's own process.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>

namespace bench {

class Backend {
public:
    virtual ~Backend() = default;
    virtual const char* Name() const = 0;
    // The process that holds what the back end keeps for the IDE, or 0 for the benchmark's own.
    virtual pid_t MemoryPid() const { return 0; }

    // Launches the debuggee with the scene as its argument and waits for the first stop at a
    // breakpoint set on the scene's marked line.
    virtual void LaunchToStop(const std::string& scene, int line) = 0;
    // Kills the process and waits until it is gone.
    virtual void Kill() = 0;

    virtual void StepOver() = 0;
    virtual void StepInto() = 0;
    virtual void StepOut() = 0;
    virtual void ContinueToStop() = 0;
    // Continues and waits for the exit; returns the number of output bytes seen.
    virtual uint64_t ContinueToExitCountingOutput() = 0;
    // The line of the innermost frame at the last stop.
    virtual int StopLine() = 0;

    // After a stop: the threads, up to 20 frames, the locals and the value of each.
    virtual void Refresh() = 0;
    // The first `count` frames of the stopped thread (all when count exceeds the depth); returns
    // how many were listed.
    virtual int Frames(int count) = 0;
    // The locals of the innermost frame and the value of each; returns how many.
    virtual int LocalsWithValues() = 0;
    // Finds the local `name` of the innermost frame, ahead of ChildrenWithValues; returns its
    // number of children, or -1 when the back end does not tell it.
    virtual int64_t SelectLocal(const std::string& name) = 0;
    // `count` children of the selected local from `offset` on and the value of each; returns how
    // many.
    virtual int ChildrenWithValues(int offset, int count) = 0;
};

}  // namespace bench
