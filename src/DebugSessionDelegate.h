#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "model.pb.h"

namespace vexlora {

// Receiver of the session's events, one broadcast each. May be called from any thread: the
// main thread (SendInitialized), the session's listener and event workers, and the request worker
// for the broadcasts that a request causes itself.
class DebugSessionDelegate {
public:
    virtual ~DebugSessionDelegate() = default;

    virtual void SendInitialized(const char* version, unsigned long long capabilities) = 0;
    virtual void SendProcessRunning() = 0;
    virtual void SendProcessInterrupted(const LLDBThread& thread, const LLDBFrame& frame) = 0;
    virtual void SendExited(int exit_code, const char* description) = 0;
    virtual void SendModulesLoaded(const std::vector<std::string>& modules) = 0;
    virtual void SendModulesUnloaded(const std::vector<std::string>& modules) = 0;
    virtual void SendBreakpointAdded(const LLDBBreakpoint& breakpoint,
                                     const std::vector<LLDBBreakpointLocation>& locations) = 0;
    virtual void SendBreakpointRemoved(int breakpoint_id) = 0;
    virtual void SendBreakpointChanged(BreakpointChangedEventType type,
                                       const LLDBBreakpoint& breakpoint,
                                       const std::vector<LLDBBreakpointLocation>& locations) = 0;
    virtual void SendBreakpointLocationsAdded(
        int breakpoint_id, const std::vector<LLDBBreakpointLocation>& locations) = 0;
    virtual void SendBreakpointLocationsRemoved(int breakpoint_id,
                                                const std::vector<int>& location_ids) = 0;
    virtual void SendBreakpointLocationsResolved(
        int breakpoint_id, const std::vector<LLDBBreakpointLocation>& locations) = 0;
    virtual void SendReadyForCommands(bool ready) = 0;
    virtual void SendChangePrompt(const std::string& prompt) = 0;
    virtual void SendCommandsInterpreterMessage(const std::string& message) = 0;
    virtual void SendProcessOutput(const char* data, unsigned long length, OutputType type) = 0;
    virtual void SendFrameChanged(const LLDBThread& thread, const LLDBFrame& frame) = 0;
    virtual void SendSymbolsDownloadStarted(const std::string& caption,
                                            const std::string& details) = 0;
    virtual void SendSymbolsDownloadProgress(int percent) = 0;
    virtual void SendSymbolsDownloadFinished() = 0;

    // True when the IDE takes frames fast enough for more process output, waiting up to
    // `timeout` for that; while false, output is best left with LLDB, which buffers it. True
    // also once nothing more reaches the IDE: the output is then dropped without waiting.
    virtual bool WaitForOutputRoom(std::chrono::milliseconds timeout) {
        (void)timeout;
        return true;
    }
    // The broadcasts this thread sends from the first call to the second are written together,
    // in order, at the second: many small broadcasts then cost one write.
    virtual void BeginBroadcastRun() {}
    virtual void EndBroadcastRun() {}
};

}  // namespace vexlora
