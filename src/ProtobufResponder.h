#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "DebugSessionDelegate.h"
#include "FrameWriter.h"
#include "HeapUpkeep.h"
#include "ResponseFactory.h"
#include "model.pb.h"
#include "protocol_responses.pb.h"

namespace vexlora {

// The one producer of outgoing frames: every response and broadcast becomes one
// CompositeResponse with exactly one field set, is serialised behind its length on the calling
// thread, and is handed to the writer, which writes it on that thread when nothing else is being
// written and the connection takes it at once, and else leaves it to its worker. Takes no lock of
// its own; the writer's queue is the only state shared between threads. Lists of records are moved
// into the answer, not copied.
class ProtobufResponder : public DebugSessionDelegate {
public:
    using SendFunction = FrameWriter::SendFunction;
    using TrySendFunction = FrameWriter::TrySendFunction;

    // While more bytes of frames than this wait for the IDE, process output is left with LLDB.
    static constexpr size_t kOutputBacklogBound = 4 * 1024 * 1024;
    // Bytes of frames not yet written above which the next request waits to be started.
    static constexpr size_t kAnswerBacklogBound = 16 * 1024 * 1024;

    // With `trySend`, a frame produced while nothing else is being written is offered to the
    // connection on the producing thread (see FrameWriter).
    explicit ProtobufResponder(SendFunction send, TrySendFunction trySend = nullptr,
                               size_t answerBacklogBound = kAnswerBacklogBound);
    // Frames still queued are dropped; the one being written is finished first.
    ~ProtobufResponder() override;

    // Once the session has ended, nothing more reaches the IDE: the frames still queued and every
    // later one are dropped, and a wait for answer room ends. Returns once the writer's send in
    // hand, on whichever thread, has returned (the connection is shut down first, so that it
    // returns at once).
    void EndWriting() { writer.stop(); }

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
    bool WaitForOutputRoom(std::chrono::milliseconds timeout) override;
    void BeginBroadcastRun() override;
    void EndBroadcastRun() override;
    // Waits until fewer than the answer bound's bytes of frames wait to be written (true), or
    // writing has ended (false). The wait ends when the IDE reads again, and also when it has
    // gone: a failed write drops the frames.
    bool WaitForAnswerRoom() { return writer.waitUntilBacklogBelow(answerBacklogBound); }
    // True while fewer than the answer bound's bytes of frames wait to be written.
    bool HasAnswerRoom() {
        return writer.waitForBacklogBelow(answerBacklogBound, std::chrono::milliseconds(0));
    }

    // Responses.
    void SendLaunchResult(bool ok, const std::string& error, unsigned long long pid);
    void SendThreads(bool ok, const std::string& error, std::vector<LLDBThread> threads);
    void SendFrames(bool ok, const std::string& error, std::vector<LLDBFrame> frames,
                    bool has_more);
    // An overload of the broadcast of the same name.
    void SendBreakpointAdded(bool ok, const std::string& error, LLDBBreakpoint breakpoint,
                             std::vector<LLDBBreakpointLocation> locations);
    void SendEvaluateExpressionResult(bool ok, const std::string& error, bool has_value,
                                      LLDBValue value);
    void SendConsoleCommandResult(bool success, const std::string& output,
                                  const std::string& error);
    void SendCompletionResult(std::vector<std::string> completions);
    void SendWatchpointAdded(bool ok, const std::string& error, int watchpoint_id);
    void SendValueChildrenCount(unsigned long count);
    void SendValueData(bool ok, const std::string& error, LLDBValueData data);
    void SendValueDescription(bool ok, const std::string& error, const char* description);
    void SendValueAddress(unsigned long long address, const std::string& error);
    void SendShellCommandResult(bool ok, const std::string& error, const std::string& output,
                                int status, int signal);
    // Answers both plain disassembly and disassembly up to a pivot.
    void SendDisassembly(bool ok, const std::string& error,
                         std::vector<LLDBInstruction> instructions);
    void SendSections(bool ok, std::vector<LLDBModule> modules);
    void SendMemory(bool ok, const std::string& error, const std::vector<unsigned char>& data);
    void SendContextInfo(bool ok, LLDBContextInfo info);
    void SendJumpToLineResult(bool ok, const std::string& error, LLDBFrame frame);
    void SendJumpToAddressResult(bool ok, const std::string& error, LLDBFrame frame);
    void SendTargetCreated(bool ok);

    // For the responses that hold nothing but their common_response, e.g.
    // SendGeneralResponse(&CompositeResponse::mutable_continue_, ok, error).
    template <typename T>
    void SendGeneralResponse(T* (CompositeResponse::*field)(), bool ok, const std::string& error) {
        Respond(field, [&](T* answer) {
            apply_common_response_rule(answer->mutable_common_response(), ok, error);
        });
    }
    // For GetValueChildren_Res, GetVars_Res and GetArraySlice_Res.
    template <typename T>
    void SendValuesList(T* (CompositeResponse::*field)(), bool ok, const std::string& error,
                        std::vector<LLDBValue> values) {
        Respond(field,
                [&](T* answer) { factory.ValuesList(answer, ok, error, std::move(values)); });
    }

    // Frames, serialises and writes one envelope. An envelope that cannot be framed or
    // serialised ends the process with status 16.
    void SendPackedMessage(const CompositeResponse& response);

private:
    // Builds a fresh envelope, sets exactly `field` and has `fill` fill it, then sends it. Once
    // the envelope and its records are freed, the heap is settled on this thread (large answers
    // only), so that the next request does not pay for sorting what they left behind.
    template <typename T, typename Fill>
    void Respond(T* (CompositeResponse::*field)(), Fill&& fill) {
        size_t size = 0;
        {
            CompositeResponse response;
            fill((response.*field)());
            SendPackedMessage(response);
            size = static_cast<size_t>(response.GetCachedSize());
        }
        settle_freed_memory(size);
    }
    // The same for a broadcast: `field` of the composite_broadcast.
    template <typename T, typename Fill>
    void Broadcast(T* (CompositeBroadcast::*field)(), Fill&& fill) {
        Respond(&CompositeResponse::mutable_composite_broadcast,
                [&](CompositeBroadcast* broadcast) { fill((broadcast->*field)()); });
    }

    const size_t answerBacklogBound;
    FrameWriter writer;
    ResponseFactory factory;
};

}  // namespace vexlora
