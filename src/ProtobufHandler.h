#pragma once

#include <atomic>
#include <cstddef>
#include <memory>

#include "DebugSessionInterface.h"
#include "MessageHandler.h"
#include "ProtobufResponder.h"
#include "QueueProcessor.h"
#include "protocol.pb.h"

namespace vexlora {

// Decodes every incoming frame on the reader thread and runs the requests one at a time, in
// arrival order, on its own request worker: each request makes one session call and gets one
// answer. `exit` and `cancel_symbols_download` are acted on at once, ahead of the queue (the
// latter only while answers do not pile up). The reader never waits: while the IDE leaves the
// answers unread, the next request waits on the worker, and the requests behind it are held.
class ProtobufHandler : public MessageHandler {
public:
    // Bytes of parsed requests that may wait to be started; more end the session.
    static constexpr size_t kHeldRequestBound = 64 * 1024 * 1024;

    // Neither pointer is owned.
    ProtobufHandler(ProtobufResponder* responder, DebugSessionInterface* session);
    // A request already running is finished and answered; requests still queued are dropped.
    ~ProtobufHandler() override;

    // Ends the serving when the session ends: drops the queued requests and takes no more, and
    // interrupts a request still in hand in the session, so that one blocked inside LLDB
    // returns. Does not wait for it: WaitForRequestsToEnd does.
    void StopRequests();
    // Returns when no request runs any more.
    void WaitForRequestsToEnd();

    bool HandleMessage(const void* data, unsigned long size) override;
    // Answers the first request of the envelope in priority order; the rest is ignored. A
    // `cancel_symbols_download` that had to wait its turn goes first.
    void HandleRequest(const CompositeRequest& request) const;

private:
    void HandleCancelSymbolsDownload(const CompositeRequest& request) const;
    void HandleCreateTarget(const CreateTarget_Req& request) const;
    void HandleConnectPlatform(const ConnectPlatform_Req& request) const;
    void HandleConnectProcess(const ConnectProcess_Req& request) const;
    void HandleLaunch(const Launch_Req& request) const;
    void HandleRemoteLaunch(const RemoteLaunch_Req& request) const;
    void HandleContinue() const;
    void HandleSuspend() const;
    void HandleGetThreads(const GetThreads_Req& request) const;
    void HandleGetFrames(const GetFrames_Req& request) const;
    void HandleAddBreakpoint(const AddBreakpoint_Req& request) const;
    void HandleRemoveBreakpoint(const RemoveBreakpoint_Req& request) const;
    void HandleStepInto(const StepInto_Req& request) const;
    void HandleStepOver(const StepOver_Req& request) const;
    void HandleStepOut(const StepOut_Req& request) const;
    void HandleStepScripted(const StepScripted_Req& request) const;
    void HandleJumpToLine(const JumpToLine_Req& request) const;
    void HandleJumpToAddress(const JumpToAddress_Req& request) const;
    void HandleEvaluateExpression(const EvaluateExpression_Req& request) const;
    void HandleContextInfo(const ContextInfo_Req& request) const;
    void HandleGetValueChildren(const GetValueChildren_Req& request) const;
    void HandleDisassemble(const Disassemble_Req& request) const;
    void HandleDisassembleUntilPivot(const DisassembleUntilPivot_Req& request) const;
    void HandleDumpSections(const DumpSections_Req& request) const;
    void HandleDumpMemory(const DumpMemory_Req& request) const;
    void HandleGetVars(const GetVars_Req& request) const;
    void HandleConsoleCommand(const HandleConsoleCommand_Req& request) const;
    void HandleCompletion(const HandleCompletion_Req& request) const;
    void HandleAttach(const Attach_Req& request) const;
    void HandleLoadCore(const LoadCore_Req& request) const;
    void HandleAttachByName(const AttachByName_Req& request) const;
    void HandleDispatchInput(const DispatchInput_Req& request) const;
    void HandleAddWatchpoint(const AddWatchpoint_Req& request) const;
    void HandleRemoveWatchpoint(const RemoveWatchpoint_Req& request) const;
    void HandleDetach(const Detach_Req& request) const;
    void HandleKill(const Kill_Req& request) const;
    void HandleGetChildrenCount(const GetChildrenCount_Req& request) const;
    void HandleGetArraySlice(const GetArraySlice_Req& request) const;
    void HandleGetValueData(const GetValueData_Req& request) const;
    void HandleGetValueDescription(const GetValueDescription_Req& request) const;
    void HandleValuesFilteringPolicy(const ValuesFilteringPolicy_Req& request) const;
    void HandleGetValueAddress(const GetValueAddress_Req& request) const;
    void HandleSignal(const HandleSignal_Req& request) const;
    void HandleExecuteShellCommand(const ExecuteShellCommand_Req& request) const;

    DebugSessionInterface* session;
    ProtobufResponder* responder;
    std::atomic<size_t> heldRequestBytes{0};
    // Declared last so that its worker is joined before the pointers it uses go away.
    QueueProcessor requestQueue;
};

std::unique_ptr<ProtobufHandler> createProtobufMessageHandler(ProtobufResponder* responder,
                                                              DebugSessionInterface* session);

}  // namespace vexlora
