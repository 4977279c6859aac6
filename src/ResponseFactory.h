#pragma once

#include <string>
#include <utility>
#include <vector>

#include "broadcasts.pb.h"
#include "model.pb.h"
#include "protocol_responses.pb.h"

namespace vexlora {

// The result header every response begins with: is_valid is the outcome, and a failure always
// carries error_message, present even when the text is empty.
void apply_common_response_rule(CommonResponse* common, bool ok, const std::string& error);

// Moves each element into the field, in list order: a message's move swaps its contents, so
// a long list of records is handed over without copying their strings and sub-records.
template <typename T>
void MoveList(std::vector<T>&& list, google::protobuf::RepeatedPtrField<T>* field) {
    field->Reserve(static_cast<int>(list.size()));
    for (T& element : list) *field->Add() = std::move(element);
}

// Decides what every outgoing message says. Each filler gets a fresh, empty message and the
// plain results of an operation; records and lists that are taken by value are moved in. Stateless,
// so any number of threads may use one instance. Unless a filler says otherwise, its payload is set
// only on success.
class ResponseFactory {
public:
    // Responses.
    void Launch(Launch_Res* response, bool ok, const std::string& error,
                unsigned long long pid) const;
    void GetThreads(GetThreads_Res* response, bool ok, const std::string& error,
                    std::vector<LLDBThread> threads) const;
    // has_more is required, so it is set on failure too.
    void GetFrames(GetFrames_Res* response, bool ok, const std::string& error,
                   std::vector<LLDBFrame> frames, bool has_more) const;
    void AddBreakpoint(AddBreakpoint_Res* response, bool ok, const std::string& error,
                       LLDBBreakpoint breakpoint,
                       std::vector<LLDBBreakpointLocation> locations) const;
    // watchpoint_id is required, so it is set on failure too (then -1).
    void AddWatchpoint(AddWatchpoint_Res* response, bool ok, const std::string& error,
                       int watchpoint_id) const;
    // A successful evaluation without a value carries no result.
    void EvaluateExpression(EvaluateExpression_Res* response, bool ok, const std::string& error,
                            bool has_value, LLDBValue value) const;
    // Always valid: the command's own outcome is `success`; empty texts are left out.
    void HandleConsoleCommand(HandleConsoleCommand_Res* response, bool success,
                              const std::string& output, const std::string& error) const;
    void HandleCompletion(HandleCompletion_Res* response,
                          std::vector<std::string> completions) const;
    // Always valid; the count travels as its low 32 bits.
    void GetChildrenCountResponse(GetChildrenCount_Res* response, unsigned long count) const;
    void GetValueData(GetValueData_Res* response, bool ok, const std::string& error,
                      LLDBValueData data) const;
    // A null description leaves the field out.
    void GetValueDescription(GetValueDescription_Res* response, bool ok, const std::string& error,
                             const char* description) const;
    // Valid exactly when there is no error text; the address is always carried.
    void GetValueAddress(GetValueAddress_Res* response, unsigned long long address,
                         const std::string& error) const;
    void ExecuteShellCommand(ExecuteShellCommand_Res* response, bool ok, const std::string& error,
                             const std::string& output, int status, int signal) const;
    void Disassemble(Disassemble_Res* response, bool ok, const std::string& error,
                     std::vector<LLDBInstruction> instructions) const;
    void DumpSections(DumpSections_Res* response, bool ok, std::vector<LLDBModule> modules) const;
    // data is required, so whatever was read is carried on failure too.
    void DumpMemory(DumpMemory_Res* response, bool ok, const std::string& error,
                    const std::vector<unsigned char>& data) const;
    void ContextInfo(ContextInfo_Res* response, bool ok, LLDBContextInfo info) const;
    void JumpToLine(JumpToLine_Res* response, bool ok, const std::string& error,
                    LLDBFrame frame) const;
    void JumpToAddress(JumpToAddress_Res* response, bool ok, const std::string& error,
                       LLDBFrame frame) const;
    // For GetValueChildren_Res, GetVars_Res and GetArraySlice_Res.
    template <typename T>
    void ValuesList(T* response, bool ok, const std::string& error,
                    std::vector<LLDBValue> values) const {
        apply_common_response_rule(response->mutable_common_response(), ok, error);
        if (ok) MoveList(std::move(values), response->mutable_value());
    }
    void TargetCreated(CreateTarget_Res* response, bool ok) const;

    // Broadcasts.
    void Initialized(Initialized_Message* message, const char* version,
                     unsigned long long capabilities) const;
    void ProcessRunning(ProcessRunning_Broadcast* message) const;
    void ProcessInterrupted(ProcessInterrupted_Broadcast* message, const LLDBThread& thread,
                            const LLDBFrame& frame) const;
    // A null description leaves exit_description out.
    void Exited(ProcessExited_Broadcast* message, int exit_code, const char* description) const;
    // Exactly length bytes, NUL bytes included.
    void ProcessOutput(TargetProcessOutput_Broadcast* message, const char* data,
                       unsigned long length, OutputType type) const;
    void ModulesLoaded(ModulesLoaded_Broadcast* message,
                       const std::vector<std::string>& modules) const;
    void ModulesUnloaded(ModulesUnloaded_Broadcast* message,
                         const std::vector<std::string>& modules) const;
    void BreakpointAdded(BreakpointAdded_Broadcast* message, const LLDBBreakpoint& breakpoint,
                         const std::vector<LLDBBreakpointLocation>& locations) const;
    void BreakpointRemoved(BreakpointRemoved_Broadcast* message, int breakpoint_id) const;
    void BreakpointChanged(BreakpointChanged_Broadcast* message, BreakpointChangedEventType type,
                           const LLDBBreakpoint& breakpoint,
                           const std::vector<LLDBBreakpointLocation>& locations) const;
    void BreakpointLocationsAdded(BreakpointLocationsAdded_Broadcast* message, int breakpoint_id,
                                  const std::vector<LLDBBreakpointLocation>& locations) const;
    void BreakpointLocationsRemoved(BreakpointLocationsRemoved_Broadcast* message,
                                    int breakpoint_id, const std::vector<int>& location_ids) const;
    void BreakpointLocationsResolved(BreakpointLocationsResolved_Broadcast* message,
                                     int breakpoint_id,
                                     const std::vector<LLDBBreakpointLocation>& locations) const;
    void ReadyForCommands(ReadyForCommands_Broadcast* message, bool ready) const;
    void ChangePrompt(ChangePrompt_Broadcast* message, const std::string& prompt) const;
    void CommandsInterpreterMessage(CommandsInterpreter_Broadcast* message,
                                    const std::string& text) const;
    void SelectedFrameChangedMessage(SelectedFrameChanged_Broadcast* message,
                                     const LLDBThread& thread, const LLDBFrame& frame) const;
    void SymbolsDownloadStarted(SymbolsDownloadStarted_Broadcast* message,
                                const std::string& caption, const std::string& details) const;
    void SymbolsDownloadProgress(SymbolsDownloadProgress_Broadcast* message, int percent) const;
    void SymbolsDownloadFinished(SymbolsDownloadFinished_Broadcast* message) const;
};

}  // namespace vexlora
