// The response type that answers each answered request type, for TestIdeClient's typed Request.
#pragma once

#include "protocol.pb.h"
#include "protocol_responses.pb.h"

namespace vexlora {

// (request, response) pairs. Exit_Req is left out: it is not answered.
#define PALINDOR_ANSWERED_REQUESTS(X)                       \
    X(CreateTarget_Req, CreateTarget_Res)                   \
    X(Launch_Req, Launch_Res)                               \
    X(RemoteLaunch_Req, Launch_Res)                         \
    X(Attach_Req, Attach_Res)                               \
    X(AttachByName_Req, AttachByName_Res)                   \
    X(LoadCore_Req, LoadCore_Res)                           \
    X(Detach_Req, Detach_Res)                               \
    X(Kill_Req, Kill_Res)                                   \
    X(Continue_Req, Continue_Res)                           \
    X(Suspend_Req, Suspend_Res)                             \
    X(GetThreads_Req, GetThreads_Res)                       \
    X(GetFrames_Req, GetFrames_Res)                         \
    X(AddBreakpoint_Req, AddBreakpoint_Res)                 \
    X(RemoveBreakpoint_Req, RemoveBreakpoint_Res)           \
    X(StepInto_Req, StepInto_Res)                           \
    X(StepOver_Req, StepOver_Res)                           \
    X(StepOut_Req, StepOut_Res)                             \
    X(StepScripted_Req, StepScripted_Res)                   \
    X(JumpToLine_Req, JumpToLine_Res)                       \
    X(JumpToAddress_Req, JumpToAddress_Res)                 \
    X(Disassemble_Req, Disassemble_Res)                     \
    X(DisassembleUntilPivot_Req, Disassemble_Res)           \
    X(DumpSections_Req, DumpSections_Res)                   \
    X(DumpMemory_Req, DumpMemory_Res)                       \
    X(ContextInfo_Req, ContextInfo_Res)                     \
    X(EvaluateExpression_Req, EvaluateExpression_Res)       \
    X(AddWatchpoint_Req, AddWatchpoint_Res)                 \
    X(RemoveWatchpoint_Req, RemoveWatchpoint_Res)           \
    X(GetValueChildren_Req, GetValueChildren_Res)           \
    X(GetArraySlice_Req, GetArraySlice_Res)                 \
    X(GetValueData_Req, GetValueData_Res)                   \
    X(GetValueDescription_Req, GetValueDescription_Res)     \
    X(GetChildrenCount_Req, GetChildrenCount_Res)           \
    X(GetValueAddress_Req, GetValueAddress_Res)             \
    X(GetVars_Req, GetVars_Res)                             \
    X(DispatchInput_Req, DispatchInput_Res)                 \
    X(HandleConsoleCommand_Req, HandleConsoleCommand_Res)   \
    X(HandleCompletion_Req, HandleCompletion_Res)           \
    X(ValuesFilteringPolicy_Req, ValuesFilteringPolicy_Res) \
    X(ConnectPlatform_Req, ConnectPlatform_Res)             \
    X(ConnectProcess_Req, ConnectProcess_Res)               \
    X(HandleSignal_Req, HandleSignal_Res)                   \
    X(ExecuteShellCommand_Req, ExecuteShellCommand_Res)     \
    X(CancelSymbolsDownload_Req, CancelSymbolsDownload_Res)

// ResponseOf<Request>::type is the response message that answers Request. It has no `type` for
// any other message, so a typed Request of one fails to compile.
template <typename Request>
struct ResponseOf {};

// Turns one pair of the list into a full specialization: X(Launch_Req, Launch_Res) becomes
// ResponseOf<Launch_Req> with Launch_Res as its `type`. The closing semicolon belongs to the macro
// body because the list puts nothing between its entries. The request is the key, so listing one
// twice is a redefinition error, while a response may serve several requests: Launch_Res answers
// both Launch_Req and RemoteLaunch_Req, and Disassemble_Res also answers
// DisassembleUntilPivot_Req.
#define PALINDOR_RESPONSE_OF(request, response) \
    template <>                                 \
    struct ResponseOf<request> {                \
        using type = response;                  \
    };
// A single pass over the list writes out the specializations. It has to stand at namespace scope,
// after the primary template and before code that uses ResponseOf with one of these requests,
// since a specialization must be declared before its first use. A newly answered request therefore
// needs just one more pair in the list. Both macros are dropped straight afterwards so that the
// short-lived names do not reach the files that include this header. As an example of the result,
// ResponseOf_t<RemoteLaunch_Req> is Launch_Res.
PALINDOR_ANSWERED_REQUESTS(PALINDOR_RESPONSE_OF)
#undef PALINDOR_RESPONSE_OF
#undef PALINDOR_ANSWERED_REQUESTS

template <typename Request>
using ResponseOf_t = typename ResponseOf<Request>::type;

}  // namespace vexlora
