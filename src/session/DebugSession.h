#pragma once

#include <atomic>
#include <deque>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <lldb/API/LLDB.h>

#include "DebugSessionDelegate.h"
#include "DebugSessionInterface.h"
#include "QueueProcessor.h"

namespace vexlora {

struct ValueTypeFacts;

// The debug session over LLDB: one debugger, one current target, at most one current process.
// Its members are spread over one source file per area, each group below naming its file:
// DebugSessionLifecycle.cpp, DebugSessionHandles.cpp, DebugSessionListening.cpp,
// DebugSessionProcessEvents.cpp, DebugSessionTargetEvents.cpp, DebugSessionThreadEvents.cpp,
// DebugSessionInterpreterEvents.cpp, DebugSessionTargets.cpp, DebugSessionLaunch.cpp,
// DebugSessionAttach.cpp, DebugSessionConnections.cpp, DebugSessionExecution.cpp,
// DebugSessionConsole.cpp, DebugSessionThreads.cpp, DebugSessionBreakpoints.cpp,
// DebugSessionValueStore.cpp, DebugSessionEvaluation.cpp, DebugSessionValueData.cpp,
// DebugSessionVariables.cpp, DebugSessionWatchpoints.cpp and DebugSessionMemory.cpp. The
// LLDB-to-record conversions live in Conversions.cpp, the session's words for LLDB's results in
// LLDBResults.h and the names of trace lines in EventTraceNames.cpp.
class DebugSession : public DebugSessionInterface {
public:
    // --- Lifecycle (DebugSessionLifecycle.cpp) ---
    DebugSession();
    ~DebugSession() override;

    const char* GetDebuggerVersionString() override;
    int Initialize(DebugSessionDelegate* delegate) override;
    void Terminate() override;
    void InterruptOperation() override;
    void ReleasePrograms() override;
    void SetValuesFilteringEnabled(bool enabled) override;
    bool CancelSymbolsDownload(const std::string& details, std::string& error) override;

    // --- Targets, platforms, cores, detach and kill (DebugSessionTargets.cpp) ---
    bool CreateTarget(const std::string& exe_path, const std::string& arch,
                      const std::string& platform, const std::string& platform_sdk_root,
                      const std::string& remote_exe_path, std::string& error) override;
    bool ConnectPlatform(const std::string& platform, const std::string& url,
                         std::string& error) override;
    bool LoadCore(const std::string& core_path, std::string& error) override;
    bool Detach(std::string& error) override;
    bool Kill(std::string& error) override;

    // --- Process connections (DebugSessionConnections.cpp) ---
    bool ConnectProcess(const std::string& url, const std::string& plugin,
                        std::string& error) override;

    // --- Launch (DebugSessionLaunch.cpp) ---
    bool Launch(const char** argv, const char** envp, const char* working_dir,
                bool use_external_console, std::string& error, unsigned long long& pid,
                const char* stdin_path, const char* stdout_path, const char* stderr_path) override;
    bool RemoteLaunch(const char** argv, const char** envp, const char* working_dir,
                      const std::string& fd_passing_socket, std::string& error,
                      unsigned long long& pid) override;

    // --- Attach (DebugSessionAttach.cpp) ---
    bool Attach(unsigned long long pid, std::string& error) override;
    bool RemoteAttach(unsigned long long pid, const std::string& fd_passing_socket,
                      std::string& error) override;
    bool AttachByName(const std::string& name, bool wait_for_launch, std::string& error) override;

    // --- Execution control (DebugSessionExecution.cpp) ---
    bool Continue(std::string& error) override;
    bool Suspend(std::string& error) override;
    bool StepInto(std::string& error, unsigned int thread_id) override;
    bool StepOver(std::string& error, unsigned int thread_id) override;
    bool StepOut(std::string& error, unsigned int thread_id) override;
    bool StepScripted(std::string& error, unsigned int thread_id,
                      const std::string& step_class_name) override;
    bool JumpToLine(std::string& error, unsigned int thread_id, const std::string& file, int line,
                    bool can_leave_function, LLDBFrame& frame) override;
    bool JumpToAddress(std::string& error, unsigned int thread_id, unsigned long long address,
                       bool can_leave_function, LLDBFrame& frame) override;

    // --- Console, input, signals and shell (DebugSessionConsole.cpp) ---
    bool DispatchInput(const std::string& input, DispatchTarget target,
                       std::string& error) override;
    bool HandleConsoleCommand(unsigned int thread_id, unsigned int frame_index,
                              const std::string& command, std::string& error_text,
                              std::string& output_text) override;
    bool HandleCompletion(const std::string& command, int cursor_pos,
                          std::vector<std::string>& completions) override;
    bool HandleSignal(const std::string& signal, bool stop, bool pass, bool notify,
                      std::string& error) override;
    bool ExecuteShellCommand(const std::string& command, const std::string& working_dir,
                             int timeout_secs, std::string& output, int& status, int& signal,
                             std::string& error) override;

    // --- Threads and frames (DebugSessionThreads.cpp) ---
    bool GetThreads(std::vector<LLDBThread>& threads, std::string& error) override;
    bool GetFrames(unsigned int thread_id, unsigned int from_index, unsigned int count,
                   bool until_valid_line_entry, bool& has_more, std::vector<LLDBFrame>& frames,
                   std::string& error) override;

    // --- Breakpoints (DebugSessionBreakpoints.cpp) ---
    bool AddBreakpoint(LLDBBreakpoint& breakpoint, std::vector<LLDBBreakpointLocation>& locations,
                       unsigned long long address, const std::string& condition,
                       unsigned int thread_id, std::string& error) override;
    bool AddBreakpoint(LLDBBreakpoint& breakpoint, std::vector<LLDBBreakpointLocation>& locations,
                       const std::string& file, int line, bool ignore_source_hash,
                       const std::string& condition, unsigned int thread_id,
                       std::string& error) override;
    bool AddBreakpoint(LLDBBreakpoint& breakpoint, std::vector<LLDBBreakpointLocation>& locations,
                       const std::string& symbol_pattern, bool regexp, const char* module_name,
                       const std::string& condition, unsigned int thread_id,
                       std::string& error) override;
    bool RemoveBreakpoint(int id, std::string& error) override;

    // --- Expressions (DebugSessionEvaluation.cpp) ---
    bool EvaluateExpression(const std::string& expression, unsigned int thread_id,
                            unsigned int frame_index, Language language, bool& has_value,
                            LLDBValue& value, std::string& error) override;

    // --- Value data, children and slices (DebugSessionValueData.cpp) ---
    unsigned long long GetValueAddress(int value_id, std::string& error) override;
    bool GetValueData(int value_id, int max_description_length, LLDBValueData& data,
                      std::string& error) override;
    bool GetValueDescription(int value_id, int max_length, const char*& description,
                             std::string& error) override;
    size_t GetChildrenCount(int value_id) override;
    bool GetValueChildren(int value_id, int offset, int count, std::vector<LLDBValue>& values,
                          std::string& error) override;
    bool GetArraySlice(int value_id, int offset, int count, std::vector<LLDBValue>& values,
                       std::string& error) override;

    // --- Variables (DebugSessionVariables.cpp) ---
    bool GetVars(std::vector<LLDBValue>& values, std::string& error, unsigned int thread_id,
                 unsigned int frame_index, bool statics, bool globals) override;

    // --- Watchpoints (DebugSessionWatchpoints.cpp) ---
    int AddWatchpoint(int value_id, bool resolve_location, bool read, bool write,
                      const std::string& condition, std::string& error) override;
    bool RemoveWatchpoint(int id, std::string& error) override;

    // --- Memory, disassembly, modules and symbols (DebugSessionMemory.cpp) ---
    bool Disassemble(unsigned long long start, unsigned long long end, std::string& error,
                     std::vector<LLDBInstruction>& instructions) override;
    bool DisassembleUntilPivot(unsigned long long start, unsigned long long pivot_address,
                               unsigned int pivot_instruction_size, std::string& error,
                               std::vector<LLDBInstruction>& instructions) override;
    bool GetModules(std::vector<LLDBModule>& modules) override;
    bool DumpMemory(unsigned long long start, unsigned long long end,
                    std::vector<unsigned char>& data, std::string& error) override;
    bool GetSymbolContext(unsigned long long address, LLDBContextInfo& info) override;

private:
    // --- Current handles and their lookups (DebugSessionHandles.cpp) ---
    // target, process and listener are replaced on the request worker while the listener and
    // event workers read them; every access goes through these, so a reader sees the old or the
    // new handle whole.
    lldb::SBTarget CurrentTarget() const;
    lldb::SBProcess CurrentProcess() const;
    lldb::SBListener CurrentListener() const;
    void ReplaceTarget(const lldb::SBTarget& newTarget);
    void ReplaceProcess(const lldb::SBProcess& newProcess);
    void ReplaceListener(const lldb::SBListener& newListener);
    // The current target; fails with "target doesn't exist" when it is not valid.
    bool LiveTarget(lldb::SBTarget& live, std::string& error);
    // The current process; fails with "process does not exist" when there is none.
    bool GetExistingProcess(lldb::SBProcess& existing, std::string& error);
    // The stored value of the id; fails with "value not found" when the store does not hold it.
    bool StoredValue(int id, lldb::SBValue& value, std::string& error,
                     std::shared_ptr<const ValueTypeFacts>* typeFacts = nullptr);
    // Whether the process's state changes reach the IDE: it is the current process, or the
    // process of the target a launch, attach or connection is starting.
    bool IsReportedProcess(lldb::SBProcess candidate) const;
    // While it lives, the process of `starting` reports as the current process does, so that
    // the states it passes through before the operation makes it current reach the IDE.
    class StartingProcess {
    public:
        StartingProcess(DebugSession& session, const lldb::SBTarget& starting);
        ~StartingProcess();
        StartingProcess(const StartingProcess&) = delete;
        StartingProcess& operator=(const StartingProcess&) = delete;

    private:
        DebugSession& session;
    };

    // --- Listening and event dispatch (DebugSessionListening.cpp) ---
    // Listening set-up before every launch, attach, process connection and core load: input
    // reader, the session's one listener (made, with its listening loop, by the first set-up)
    // subscribed to the interpreter, the current target and every thread, and the debugger's
    // file handles. The listener is never replaced, so the processes it already hears go on
    // reporting whatever later set-ups and operations do. False ("Invalid target") only when
    // the current target is invalid.
    bool InitializeBroadcasting(std::string& error);
    void StartListening();
    // Runs on the listener worker until Terminate: waits on the newest listener and handles each
    // event there while the event worker is idle, else hands it to the event worker behind the
    // jobs it has queued.
    void ListenForEvents();
    // Traces one event and passes it to the handler of its broadcaster (an event job: one at a
    // time, on the event worker or the listener worker). A
    // process event is handled for the process it comes from, whichever target is selected.
    void HandleLLDBEvent(lldb::SBEvent event);

    // --- Process events and output (DebugSessionProcessEvents.cpp) ---
    void HandleProcessEvent(const lldb::SBEvent& event);
    void HandleProcessState(const lldb::SBEvent& event);
    // A state change of a process the session no longer reports (an earlier program that still
    // runs): nothing reaches the IDE; its exit is logged, and LLDB's teardown ends it.
    void HandleQuietProcessState(const lldb::SBEvent& event);
    // The connected state that a remote connection waits for.
    void FulfilConnected(const lldb::SBEvent& event);
    // Chooses the thread of `stopped` to show (user breakpoint, else last other stop reason,
    // else internal breakpoint, else the first thread), selects it and reports the stop. Runs
    // in an event job and on the request worker.
    void HandleStoppedEvent(lldb::SBProcess stopped);
    // Reports the exit status and description of `exited`, once for each process (event and
    // request workers may both see the exit of a process connection that is settling).
    void BroadcastExited(lldb::SBProcess exited);
    void BroadcastProcessOutput(char* data, size_t length, OutputType type);
    // Passes the process's standard error, then its standard output (as `streams` selects),
    // from LLDB to the delegate while the IDE keeps up; false when output was left with LLDB.
    bool ForwardProcessOutput(lldb::SBProcess& process, uint32_t streams);
    // Leaves the process's output with LLDB and queues a job that forwards it once the IDE
    // reads again.
    void DeferProcessOutput(const lldb::SBProcess& process);

    // --- Target events: modules and breakpoints (DebugSessionTargetEvents.cpp) ---
    void HandleTargetEvent(const lldb::SBEvent& event);
    void HandleTargetEventModulesLoaded(const lldb::SBEvent& event);
    void HandleTargetEventModulesUnloaded(const lldb::SBEvent& event);
    void HandleTargetEventBreakpointChanged(const lldb::SBEvent& event);
    void HandleTargetEventBreakpointAdded(const lldb::SBEvent& event);
    void HandleTargetEventBreakpointRemoved(const lldb::SBEvent& event);
    void HandleTargetEventBreakpointLocationsAdded(const lldb::SBEvent& event);
    void HandleTargetEventBreakpointLocationsRemoved(const lldb::SBEvent& event);
    void HandleTargetEventBreakpointLocationsResolved(const lldb::SBEvent& event);
    void HandleTargetEventBreakpointStateChanged(const lldb::SBEvent& event);

    // --- Thread events (DebugSessionThreadEvents.cpp) ---
    void HandleThreadEvent(const lldb::SBEvent& event);
    void HandleThreadEventThreadSelected(const lldb::SBEvent& event);
    void HandleThreadEventSelectedFrameChanged(const lldb::SBEvent& event);

    // --- Interpreter events and input reader (DebugSessionInterpreterEvents.cpp) ---
    void HandleInterpreterEvent(const lldb::SBEvent& event);
    void BroadcastInterpreterOutput(const char* text);
    static size_t InputReaderCallback(void* session, lldb::SBInputReader* reader,
                                      lldb::InputReaderAction action, const char* bytes,
                                      size_t length);
    void BroadcastReadyForCommand(bool ready);

    // --- Process connections (DebugSessionConnections.cpp) ---
    // An "fd://" URL names one of Palindor's own descriptors: refused, with its error text.
    static bool RefuseDescriptorUrl(const std::string& url, std::string& error);
    // Receives the debug server's connection from the Unix-domain socket, connects the current
    // target through it and waits for the connected state; pid is not read.
    bool ConnectToRemoteTarget(unsigned long long pid, const std::string& fd_passing_socket,
                               std::string& error);
    // The listener to hand LLDB for a launch or attach on the target: the session's, or none
    // when the target's process is a connection already, whose events reach the session.
    lldb::SBListener ListenerForStartOn(lldb::SBTarget& starting) const;
    // `created` is valid and lldbError reports success; otherwise error gets LLDB's text, or
    // default_message when LLDB reported no failure.
    static bool IsProcessValid(const lldb::SBProcess& created, lldb::SBError& lldbError,
                               std::string& error, const std::string& default_message);

    // --- Attach (DebugSessionAttach.cpp) ---
    // Unless lldbError failed, makes a valid `attached` the session's process and resumes it
    // (or reports its stop); a failed attach leaves the session's process as it was.
    bool finishAttach(const lldb::SBProcess& attached, std::string& error,
                      const lldb::SBError& lldbError);
    // Resumes a process after an attach or connection; reports its stop when that fails.
    void TryToContinueOrStop(lldb::SBProcess resumed);

    // --- Execution control (DebugSessionExecution.cpp) ---
    // The thread to step: needs a process ("process does not exist") and the thread.
    bool FindThreadToRun(unsigned int thread_id, lldb::SBThread& thread, std::string& error);
    // Runs one debugger command, kept out of the history, in the thread's top frame (so the
    // thread must be stopped or suspended); on success `frame` is the top frame afterwards.
    bool ExecuteCommandInternal(std::string& error, unsigned int thread_id,
                                const std::string& command, LLDBFrame& frame);

    // --- Threads and frames (DebugSessionThreads.cpp) ---
    // The lookups of every thread- or frame-bound request. GetThreadFrame admits a frame only
    // while the process is stopped, crashed or suspended, or else its thread is stopped or
    // suspended ("Thread or process must be stopped to be examined").
    static bool GetThread(lldb::SBProcess& process, uint32_t thread_id, lldb::SBThread& thread,
                          std::string& error);
    static bool IsStoppedOrSuspended(lldb::SBProcess& process);
    static bool GetThreadFrame(lldb::SBProcess& process, uint32_t thread_id, uint32_t frame_index,
                               lldb::SBFrame& frame, std::string& error);

    // --- Value store (DebugSessionValueStore.cpp) ---
    // How the elements of one slice are made: each is the value of the element type at its
    // address, made from the pointer with the settings the first one was made with.
    struct ElementSource {
        lldb::SBValue pointer;
        lldb::SBType elementType;
        lldb::DynamicValueType dynamic = lldb::eNoDynamicValues;
        bool synthetic = false;
    };
    // One id's entry: the value itself, or for a slice element how to make it again (cheap and
    // exact, while the value objects LLDB makes for it cost kilobytes), and the facts of its type
    // read along with its record (null when not read).
    struct ValueStoreEntry {
        lldb::SBValue value;
        std::shared_ptr<const ElementSource> element;
        uint64_t address = 0;  // the element's address
        std::shared_ptr<const ValueTypeFacts> typeFacts;
    };
    // Empties the store; ids handed out before are no longer found. The id counter goes on.
    void InvalidateEvaluatedValues();
    // Keeps the value as given, with the facts of its type when read, under the next id and
    // returns that id.
    int StoreValue(lldb::SBValue value, std::shared_ptr<const ValueTypeFacts> typeFacts = nullptr);
    // Keeps a slice element by its address under the next id and returns that id.
    int StoreElement(std::shared_ptr<const ElementSource> source, uint64_t address,
                     std::shared_ptr<const ValueTypeFacts> typeFacts);
    // Keeps the entry under the next id and returns that id.
    int StoreEntry(ValueStoreEntry entry);
    // The stored value, or an invalid one when the id is not (or no longer) in the store; with
    // `typeFacts`, also the facts stored with it.
    lldb::SBValue FindValue(int id, std::shared_ptr<const ValueTypeFacts>* typeFacts = nullptr);
    // The value of a slice element made again.
    static lldb::SBValue MakeElement(const ElementSource& source, uint64_t address);

    // --- Expressions (DebugSessionEvaluation.cpp) ---
    lldb::SBExpressionOptions GetEvaluationOptions(lldb::LanguageType language) const;
    // "*pointer@count": the count pointees at the pointer's address, as one array value.
    bool EvaluateAsArray(const std::string& pointer_expression, const std::string& count_expression,
                         lldb::SBFrame frame, const lldb::SBExpressionOptions& options,
                         bool& has_value, LLDBValue& value, std::string& error);

    // --- Memory, disassembly, modules and symbols (DebugSessionMemory.cpp) ---
    // The debugger's "target.x86-disassembly-flavor", or "default" when LLDB gives none. Read
    // anew for every disassembly, so a change of the setting applies to the next one.
    std::string GetCurrentDisassemblyFlavor();

    DebugSessionDelegate* delegate = nullptr;
    std::atomic<bool> terminated{false};
    // Ends the debugged programs once the session has ended (ReleasePrograms); joined by the
    // destructor.
    std::thread programsEnding;
    // Set by InterruptOperation: the session is ending, so a remote connection stops waiting.
    std::atomic<bool> interrupted{false};
    std::atomic<bool> restarted{false};
    lldb::SBDebugger debugger;
    lldb::SBTarget target;
    lldb::SBProcess process;
    lldb::SBListener listener;
    lldb::SBTarget startingTarget;    // see StartingProcess; invalid while nothing starts
    mutable std::mutex handlesMutex;  // guards target, process, listener and startingTarget
    std::unique_ptr<QueueProcessor> listenerQueue = std::make_unique<QueueProcessor>();
    std::unique_ptr<QueueProcessor> eventQueue = std::make_unique<QueueProcessor>();
    // The event queue for jobs that run on it and queue a follow-up: unlike `eventQueue`, which
    // Terminate clears while such a job may run, this pointer never changes.
    QueueProcessor* const eventWorker = eventQueue.get();
    bool outputDeferred = false;  // event jobs only: output waits in LLDB, a retry is queued
    lldb::SBProcess deferredOutputProcess;  // event jobs only: whose output waits
    // The stored entries in id order. Ids only grow and the store is only emptied whole, so it
    // always holds the ids from firstStoredId up to nextValueId, one after the other.
    std::deque<ValueStoreEntry> valueStore;
    int firstStoredId = 0;
    std::atomic<int> nextValueId{0};
    std::mutex valueStoreMutex;  // guards valueStore, firstStoredId and nextValueId
    lldb::SBInputReader inputReader;
    lldb::DynamicValueType dynamicValueType = lldb::eDynamicDontRunTarget;
    std::atomic<bool> valuesFilteringEnabled{true};
    std::atomic<bool> oldLLDB{false};
    std::atomic<uint32_t> lastExitReported{0};  // LLDB's unique id of the process; 0 is none
    std::promise<lldb::SBEvent> connectedPromise;
    std::mutex connectedPromiseMutex;  // guards arming and fulfilling connectedPromise
    // The value whose description text was handed out last: the text belongs to LLDB's value
    // object, which must outlive the answer even when a state event empties the store meanwhile.
    // Request worker only.
    lldb::SBValue describedValue;
};

}  // namespace vexlora
