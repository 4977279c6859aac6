#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "model.pb.h"

namespace vexlora {

class DebugSessionDelegate;

// The debug session as the front end sees it. The front end calls the request operations
// from the request worker only, one at a time; the lifecycle operations (version, Initialize,
// Terminate, destruction) from the main thread; CancelSymbolsDownload from the reader thread,
// possibly while the request worker is inside another operation. The session reports events
// through the delegate given to Initialize, from its own threads and from the calling thread.
//
// Conventions: `error` is empty when passed and is assigned (never appended), as a rule only on
// failure; output vectors are appended to; absent optional strings arrive empty, and only the
// standard-stream paths of Launch and the module of the symbol breakpoint may be null.
class DebugSessionInterface {
public:
    virtual ~DebugSessionInterface() = default;

    // LLDB's version text, owned by LLDB; valid before Initialize.
    virtual const char* GetDebuggerVersionString() = 0;
    // 0 on success, 18 when delegate is null.
    virtual int Initialize(DebugSessionDelegate* delegate) = 0;
    // Acts once; the session sends nothing afterwards.
    virtual void Terminate() = 0;
    virtual void SetValuesFilteringEnabled(bool enabled) = 0;

    virtual bool CreateTarget(const std::string& exe_path, const std::string& arch,
                              const std::string& platform, const std::string& platform_sdk_root,
                              const std::string& remote_exe_path, std::string& error) = 0;
    virtual bool ConnectPlatform(const std::string& platform, const std::string& url,
                                 std::string& error) = 0;
    virtual bool ConnectProcess(const std::string& url, const std::string& plugin,
                                std::string& error) = 0;
    // argv and envp end with a null pointer and stay valid for the call only.
    virtual bool Launch(const char** argv, const char** envp, const char* working_dir,
                        bool use_external_console, std::string& error, unsigned long long& pid,
                        const char* stdin_path, const char* stdout_path,
                        const char* stderr_path) = 0;
    virtual bool RemoteLaunch(const char** argv, const char** envp, const char* working_dir,
                              const std::string& fd_passing_socket, std::string& error,
                              unsigned long long& pid) = 0;
    virtual bool Attach(unsigned long long pid, std::string& error) = 0;
    virtual bool RemoteAttach(unsigned long long pid, const std::string& fd_passing_socket,
                              std::string& error) = 0;
    virtual bool AttachByName(const std::string& name, bool wait_for_launch,
                              std::string& error) = 0;
    virtual bool Detach(std::string& error) = 0;
    virtual bool Kill(std::string& error) = 0;

    virtual bool DispatchInput(const std::string& input, DispatchTarget target,
                               std::string& error) = 0;
    virtual bool Continue(std::string& error) = 0;
    virtual bool Suspend(std::string& error) = 0;
    virtual bool StepInto(std::string& error, unsigned int thread_id) = 0;
    virtual bool StepOver(std::string& error, unsigned int thread_id) = 0;
    virtual bool StepOut(std::string& error, unsigned int thread_id) = 0;
    virtual bool StepScripted(std::string& error, unsigned int thread_id,
                              const std::string& step_class_name) = 0;
    virtual bool JumpToLine(std::string& error, unsigned int thread_id, const std::string& file,
                            int line, bool can_leave_function, LLDBFrame& frame) = 0;
    virtual bool JumpToAddress(std::string& error, unsigned int thread_id,
                               unsigned long long address, bool can_leave_function,
                               LLDBFrame& frame) = 0;

    virtual bool GetThreads(std::vector<LLDBThread>& threads, std::string& error) = 0;
    virtual bool GetFrames(unsigned int thread_id, unsigned int from_index, unsigned int count,
                           bool until_valid_line_entry, bool& has_more,
                           std::vector<LLDBFrame>& frames, std::string& error) = 0;

    // The address form.
    virtual bool AddBreakpoint(LLDBBreakpoint& breakpoint,
                               std::vector<LLDBBreakpointLocation>& locations,
                               unsigned long long address, const std::string& condition,
                               unsigned int thread_id, std::string& error) = 0;
    // The file-and-line form.
    virtual bool AddBreakpoint(LLDBBreakpoint& breakpoint,
                               std::vector<LLDBBreakpointLocation>& locations,
                               const std::string& file, int line, bool ignore_source_hash,
                               const std::string& condition, unsigned int thread_id,
                               std::string& error) = 0;
    // The symbol form; module_name may be null.
    virtual bool AddBreakpoint(LLDBBreakpoint& breakpoint,
                               std::vector<LLDBBreakpointLocation>& locations,
                               const std::string& symbol_pattern, bool regexp,
                               const char* module_name, const std::string& condition,
                               unsigned int thread_id, std::string& error) = 0;
    virtual bool RemoveBreakpoint(int id, std::string& error) = 0;

    // has_value is set whenever the result is true.
    virtual bool EvaluateExpression(const std::string& expression, unsigned int thread_id,
                                    unsigned int frame_index, Language language, bool& has_value,
                                    LLDBValue& value, std::string& error) = 0;
    // 0 with an error text when the id is not in the value store.
    virtual unsigned long long GetValueAddress(int value_id, std::string& error) = 0;
    virtual bool GetValueData(int value_id, int max_description_length, LLDBValueData& data,
                              std::string& error) = 0;
    // description may stay null.
    virtual bool GetValueDescription(int value_id, int max_length, const char*& description,
                                     std::string& error) = 0;
    // 0 for an id that is not in the value store.
    virtual size_t GetChildrenCount(int value_id) = 0;
    virtual bool GetValueChildren(int value_id, int offset, int count,
                                  std::vector<LLDBValue>& values, std::string& error) = 0;
    virtual bool GetArraySlice(int value_id, int offset, int count, std::vector<LLDBValue>& values,
                               std::string& error) = 0;
    // The new watchpoint's id, or -1 for failure.
    virtual int AddWatchpoint(int value_id, bool resolve_location, bool read, bool write,
                              const std::string& condition, std::string& error) = 0;
    virtual bool RemoveWatchpoint(int id, std::string& error) = 0;
    virtual bool GetVars(std::vector<LLDBValue>& values, std::string& error, unsigned int thread_id,
                         unsigned int frame_index, bool statics, bool globals) = 0;

    // Whether the command succeeded; its error and output texts go to the two strings.
    virtual bool HandleConsoleCommand(unsigned int thread_id, unsigned int frame_index,
                                      const std::string& command, std::string& error_text,
                                      std::string& output_text) = 0;
    virtual bool HandleCompletion(const std::string& command, int cursor_pos,
                                  std::vector<std::string>& completions) = 0;
    virtual bool HandleSignal(const std::string& signal, bool stop, bool pass, bool notify,
                              std::string& error) = 0;
    virtual bool ExecuteShellCommand(const std::string& command, const std::string& working_dir,
                                     int timeout_secs, std::string& output, int& status,
                                     int& signal, std::string& error) = 0;

    virtual bool Disassemble(unsigned long long start, unsigned long long end, std::string& error,
                             std::vector<LLDBInstruction>& instructions) = 0;
    virtual bool DisassembleUntilPivot(unsigned long long start, unsigned long long pivot_address,
                                       unsigned int pivot_instruction_size, std::string& error,
                                       std::vector<LLDBInstruction>& instructions) = 0;
    virtual bool GetModules(std::vector<LLDBModule>& modules) = 0;
    virtual bool DumpMemory(unsigned long long start, unsigned long long end,
                            std::vector<unsigned char>& data, std::string& error) = 0;
    virtual bool GetSymbolContext(unsigned long long address, LLDBContextInfo& info) = 0;
    virtual bool LoadCore(const std::string& core_path, std::string& error) = 0;
    // Called on the reader thread; must not touch what the other operations use.
    virtual bool CancelSymbolsDownload(const std::string& details, std::string& error) = 0;

    // Shut-down while an operation may still run on the request worker; both are called from
    // the main thread and make no LLDB call on it that could wait for that operation.
    // Cuts the running operation short: a remote connection stops waiting, a running expression
    // is interrupted, a waiting attach and a shell command are ended. The operation fails; the
    // session ends afterwards.
    virtual void InterruptOperation() = 0;
    // Called as soon as the session has ended, once the operation in hand has been interrupted
    // (so that the interruption reaches no program after its release): kills the programs
    // launched on this host outright and starts ending every debugged program on a thread of
    // its own (a launched one is destroyed, an attached one detached with its breakpoints
    // removed), so that an operation that cannot be interrupted does not hold them. The
    // destructor waits for that thread.
    virtual void ReleasePrograms() = 0;
};

// Creates the LLDB-backed session; called once, by main, on the main thread.
std::unique_ptr<DebugSessionInterface> createDebugSessionLLDB();

// Kills the programs launched on this host: the traced children of this process's own children
// (its debug servers). Uses no session object, no LLDB and no lock and logs nothing, so the
// shut-down's deadline may call it on any thread, also while the process is ending.
void kill_launched_programs();

}  // namespace vexlora
