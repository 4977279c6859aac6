#pragma once

#include <functional>
#include <string>
#include <vector>

#include "DebugSessionDelegate.h"
#include "QueueProcessor.h"
#include "ResponseFactory.h"
#include "model.pb.h"
#include "protocol_responses.pb.h"

namespace vexlora {

// The one producer of outgoing frames: every response and broadcast becomes one
// CompositeResponse with exactly one field set, is serialised behind its length on the calling
// thread, and is handed to the writer, whose worker passes each whole frame to the send function.
// Takes no lock of its own; the writer's queue is the only state shared between threads.
class ProtobufResponder : public DebugSessionDelegate {
public:
    using SendFunction = std::function<int(const void*, unsigned long)>;

    explicit ProtobufResponder(SendFunction send);
    // Frames still queued are dropped; the one being written is finished first.
    ~ProtobufResponder() override;

    ProtobufResponder(const ProtobufResponder&) = delete;
    ProtobufResponder& operator=(const ProtobufResponder&) = delete;

    // Broadcasts.
    void SendInitialized(const char* version, unsigned long long capabilities) override;
    void SendProcessRunning() override;
    void SendProcessInterrupted(const LLDBThread& thread, const LLDBFrame& frame) override;
    void SendExited(int exit_code, const char* description) override;
    void SendModulesLoaded(const std::vector<std::string>& modules) override;
    void SendModulesUnloaded(const std::vector<std::string>& modules) override;
    void SendBreakpointAdded(const LLDBBreakpoint& breakpoint,
                             const std::vector<LLDBBreakpointLocation>& locations) override;
    void SendBreakpointRemoved(int breakpoint_id) override;
    void SendBreakpointChanged(BreakpointChangedEventType type, const LLDBBreakpoint& breakpoint,
                               const std::vector<LLDBBreakpointLocation>& locations) override;
    void SendBreakpointLocationsAdded(
        int breakpoint_id, const std::vector<LLDBBreakpointLocation>& locations) override;
    void SendBreakpointLocationsRemoved(int breakpoint_id,
                                        const std::vector<int>& location_ids) override;
    void SendBreakpointLocationsResolved(
        int breakpoint_id, const std::vector<LLDBBreakpointLocation>& locations) override;
    void SendReadyForCommands(bool ready) override;
    void SendChangePrompt(const std::string& prompt) override;
    void SendCommandsInterpreterMessage(const std::string& message) override;
    void SendProcessOutput(const char* data, unsigned long length, OutputType type) override;
    void SendFrameChanged(const LLDBThread& thread, const LLDBFrame& frame) override;
    void SendSymbolsDownloadStarted(const std::string& caption,
                                    const std::string& details) override;
    void SendSymbolsDownloadProgress(int percent) override;
    void SendSymbolsDownloadFinished() override;

    // Responses.
    void SendLaunchResult(bool ok, const std::string& error, unsigned long long pid);
    void SendThreads(bool ok, const std::string& error, const std::vector<LLDBThread>& threads);
    void SendFrames(bool ok, const std::string& error, const std::vector<LLDBFrame>& frames,
                    bool has_more);
    // An overload of the broadcast of the same name.
    void SendBreakpointAdded(bool ok, const std::string& error, const LLDBBreakpoint& breakpoint,
                             const std::vector<LLDBBreakpointLocation>& locations);
    void SendEvaluateExpressionResult(bool ok, const std::string& error, bool has_value,
                                      const LLDBValue& value);
    void SendConsoleCommandResult(bool success, const std::string& output,
                                  const std::string& error);
    void SendCompletionResult(const std::vector<std::string>& completions);
    void SendWatchpointAdded(bool ok, const std::string& error, int watchpoint_id);
    void SendValueChildrenCount(unsigned long count);
    void SendValueData(bool ok, const std::string& error, const LLDBValueData& data);
    void SendValueDescription(bool ok, const std::string& error, const char* description);
    void SendValueAddress(unsigned long long address, const std::string& error);
    void SendShellCommandResult(bool ok, const std::string& error, const std::string& output,
                                int status, int signal);
    // Answers both plain disassembly and disassembly up to a pivot.
    void SendDisassembly(bool ok, const std::string& error,
                         const std::vector<LLDBInstruction>& instructions);
    void SendSections(bool ok, const std::vector<LLDBModule>& modules);
    void SendMemory(bool ok, const std::string& error, const std::vector<unsigned char>& data);
    void SendContextInfo(bool ok, const LLDBContextInfo& info);
    void SendJumpToLineResult(bool ok, const std::string& error, const LLDBFrame& frame);
    void SendJumpToAddressResult(bool ok, const std::string& error, const LLDBFrame& frame);
    void SendTargetCreated(bool ok);

    // For the responses that hold nothing but their common_response.
    template <typename T>
    void SendGeneralResponse(bool ok, const std::string& error);
    // For GetValueChildren_Res, GetVars_Res and GetArraySlice_Res.
    template <typename T>
    void SendValuesList(bool ok, const std::string& error, const std::vector<LLDBValue>& values);

    // Frames, serialises and queues one envelope. An envelope that cannot be framed or
    // serialised ends the process with status 16.
    void SendPackedMessage(const CompositeResponse& response);

private:
    // Declared first so that it outlives the writer, the only caller of it.
    SendFunction send;
    QueueProcessor writer;
    ResponseFactory factory;
};

}  // namespace vexlora
