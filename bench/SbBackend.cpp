/*
 * Drives LLDB inside this process and reads back what a debugger's user interface would show. The
 * debugger is asynchronous, so launching, stepping and continuing only start the work, and
 * WaitForState then handles events until the wanted state is reached. On a stop it also reads the
 * stop reasons, the thread and the frame, so that cost belongs to the operation. Values read are
 * fed to Consume, and output is only counted. The target stays for all scenes, while process_ is
 * replaced by each launch and emptied when the process is gone.
 */
#include "SbBackend.h"

#include <stdexcept>

namespace bench {
namespace {

// Limits the wait for one event, not a whole WaitForState: a process that keeps sending events may
// take longer.
constexpr uint32_t kEventTimeoutSeconds = 60;
// Resolves dynamic types without running code in the debugged process.
constexpr lldb::DynamicValueType kDynamic = lldb::eDynamicDontRunTarget;

// Sums what is read so that the reads cannot be skipped and the result is used.
volatile uint64_t consumed;

// The first byte is enough to use the text; LLDB returns null where it has no name or summary, and
// that is skipped.
void Consume(const char* text) {
    if (text) consumed = consumed + static_cast<unsigned char>(text[0]);
}

void Consume(uint64_t number) { consumed = consumed + number; }

void ReadThread(lldb::SBThread thread) {
    Consume(thread.GetIndexID());
    Consume(thread.GetName());
    Consume(thread.GetQueueName());
    Consume(thread.GetThreadID());
    const lldb::StopReason reason = thread.GetStopReason();
    Consume(static_cast<uint64_t>(reason));
    char description[1024];
    Consume(thread.GetStopDescription(description, sizeof(description)));
    // The breakpoint, watchpoint or signal behind the stop.
    if (reason == lldb::eStopReasonBreakpoint || reason == lldb::eStopReasonWatchpoint ||
        reason == lldb::eStopReasonSignal)
        Consume(thread.GetStopReasonDataAtIndex(0));
}

void ReadFrame(lldb::SBFrame frame) {
    Consume(frame.GetFrameID());
    Consume(frame.GetPC());
    Consume(frame.GetFunctionName());
    Consume(frame.IsInlined());
    Consume(frame.GetFunction().GetIsOptimized());
    Consume(frame.GetModule().GetFileSpec().GetFilename());
    lldb::SBLineEntry line = frame.GetLineEntry();
    // Code without line information has no valid entry, and then there is no path or line to read.
    if (line.IsValid()) {
        char path[4096];
        Consume(line.GetFileSpec().GetPath(path, sizeof(path)));
        Consume(line.GetLine());
    }
    Consume(static_cast<uint64_t>(frame.GetCompileUnit().GetLanguage()));
}

// What a value record holds: names, texts, the type class, whether LLDB could read it, whether
// it lies in memory, and whether its children come from a formatter.
void ReadValue(lldb::SBValue value) {
    Consume(value.GetError().Success());
    Consume(value.GetName());
    Consume(value.GetTypeName());
    Consume(value.GetDisplayTypeName());
    Consume(value.GetValue());
    Consume(value.GetSummary());
    // Cheaper than counting the children, which could make a formatter walk a large container.
    Consume(value.MightHaveChildren());
    Consume(value.GetType().GetTypeClass());
    Consume(value.IsSynthetic());
    Consume(value.GetLoadAddress());
    Consume(value.AddressOf().IsValid());
}

[[noreturn]] void Fail(const std::string& what) { throw std::runtime_error("SB API: " + what); }

}  // namespace

SbBackend::SbBackend(const std::string& program, const std::string& source)
    : program_(program), source_(source) {
    debugger_ = lldb::SBDebugger::Create(false);
    // From here on Launch, Continue and the steps return before the process has stopped, so each
    // needs a WaitForState after it.
    debugger_.SetAsync(true);
    target_ = debugger_.CreateTarget(program.c_str());
    if (!target_.IsValid()) Fail("cannot create a target for " + program);
}

// A process may still be there if a scene was left early; it is killed while its debugger exists.
SbBackend::~SbBackend() {
    if (process_.IsValid()) process_.Kill();
    lldb::SBDebugger::Destroy(debugger_);
}

void SbBackend::LaunchToStop(const std::string& scene, int line) {
    // Breakpoints belong to the target, which outlives the process, so the one from the previous
    // scene would still be hit.
    target_.DeleteAllBreakpoints();
    target_.BreakpointCreateByLocation(source_.c_str(), static_cast<uint32_t>(line));
    // Holds only the arguments, without the program's name, and ends with a null pointer as LLDB
    // expects.
    const char* argv[] = {scene.c_str(), nullptr};
    lldb::SBLaunchInfo info(argv);
    const std::string directory = program_.substr(0, program_.find_last_of('/'));
    info.SetWorkingDirectory(directory.c_str());
    lldb::SBError error;
    // Has to be set before WaitForState, which drops events whose process id differs from that of
    // process_.
    process_ = target_.Launch(info, error);
    // The error text may be null, which must not be used to build a std::string.
    if (error.Fail() || !process_.IsValid())
        Fail(std::string("launch failed: ") + (error.GetCString() ? error.GetCString() : ""));
    WaitForState(lldb::eStateStopped);
}

void SbBackend::Kill() {
    // After ContinueToExitCountingOutput process_ is already empty, so the kill at the end of a
    // scene does nothing.
    if (!process_.IsValid()) return;
    // Kill returns once the process is gone; its late events are skipped by WaitForState.
    process_.Kill();
    // Keeps the destructor and a second Kill from acting on a process that is gone.
    process_ = lldb::SBProcess();
}

void SbBackend::WaitForState(lldb::StateType wanted) {
    lldb::SBListener listener = debugger_.GetListener();
    lldb::SBEvent event;
    while (true) {
        if (!listener.WaitForEvent(kEventTimeoutSeconds, event)) Fail("no event in time");
        // The debugger's listener also receives events that are not about processes, and late ones
        // from a process of an earlier scene.
        if (!lldb::SBProcess::EventIsProcessEvent(event) ||
            lldb::SBProcess::GetProcessFromEvent(event).GetUniqueID() != process_.GetUniqueID())
            continue;
        const uint32_t type = event.GetType();
        // The type is a bit mask. Output is taken while waiting, so it is counted even though no
        // state change comes with it.
        if (type & (lldb::SBProcess::eBroadcastBitSTDOUT | lldb::SBProcess::eBroadcastBitSTDERR))
            DrainOutput();
        if (!(type & lldb::SBProcess::eBroadcastBitStateChanged)) continue;
        const lldb::StateType state = lldb::SBProcess::GetStateFromEvent(event);
        // LLDB has already set the process running again after such a stop, so there is nothing to
        // inspect.
        if (state == lldb::eStateStopped && lldb::SBProcess::GetRestartedFromEvent(event)) continue;
        // Tested before the early endings below, as an exit is an error only when another state is
        // awaited. States that match neither, such as running, just lead to the next event.
        if (state == wanted) {
            // Collects what was written last, for which no output event may have been handled yet.
            if (state == lldb::eStateExited) DrainOutput();
            if (state == lldb::eStateStopped) ReadStop();
            return;
        }
        if (state == lldb::eStateExited || state == lldb::eStateCrashed ||
            state == lldb::eStateDetached)
            Fail(std::string("the process ended early: ") +
                 lldb::SBDebugger::StateAsCString(state));
    }
}

void SbBackend::DrainOutput() {
    static char buffer[64 * 1024];
    // One call returns at most a buffer full, so reading goes on until it returns 0: 150 KiB may
    // come as 64, 64 and 22. The bytes are overwritten by the next call, as only their number
    // matters.
    while (const size_t length = process_.GetSTDOUT(buffer, sizeof(buffer)))
        output_bytes_ += length;
    while (const size_t length = process_.GetSTDERR(buffer, sizeof(buffer)))
        output_bytes_ += length;
}

lldb::SBThread SbBackend::StoppedThread() { return process_.GetSelectedThread(); }

void SbBackend::ReadStop() {
    // The thread to show: an IDE looks at every thread's stop reason to choose it.
    const uint32_t threads = process_.GetNumThreads();
    for (uint32_t index = 0; index < threads; ++index)
        Consume(static_cast<uint64_t>(process_.GetThreadAtIndex(index).GetStopReason()));
    lldb::SBThread thread = StoppedThread();
    ReadThread(thread);
    ReadFrame(thread.GetSelectedFrame());
}

void SbBackend::StepOver() {
    StoppedThread().StepOver();
    WaitForState(lldb::eStateStopped);
}

void SbBackend::StepInto() {
    StoppedThread().StepInto();
    WaitForState(lldb::eStateStopped);
}

void SbBackend::StepOut() {
    StoppedThread().StepOut();
    WaitForState(lldb::eStateStopped);
}

void SbBackend::ContinueToStop() {
    process_.Continue();
    WaitForState(lldb::eStateStopped);
}

uint64_t SbBackend::ContinueToExitCountingOutput() {
    // Has to come before Continue, because WaitForState adds to the count as it drains output.
    output_bytes_ = 0;
    process_.Continue();
    WaitForState(lldb::eStateExited);
    process_ = lldb::SBProcess();
    return output_bytes_;
}

int SbBackend::StopLine() {
    // Asks LLDB again on each call instead of keeping the line from the stop event.
    return static_cast<int>(StoppedThread().GetFrameAtIndex(0).GetLineEntry().GetLine());
}

void SbBackend::Refresh() {
    const uint32_t threads = process_.GetNumThreads();
    for (uint32_t index = 0; index < threads; ++index) ReadThread(process_.GetThreadAtIndex(index));
    Frames(20);
    LocalsWithValues();
}

int SbBackend::Frames(int count) {
    lldb::SBThread thread = StoppedThread();
    int listed = 0;
    for (; listed < count; ++listed) {
        lldb::SBFrame frame = thread.GetFrameAtIndex(static_cast<uint32_t>(listed));
        // The stack may be shorter than `count`. With 5 frames and a count of 20 the loop ends
        // with `listed` at 5, which is both the result and the index looked up below.
        if (!frame.IsValid()) break;
        ReadFrame(frame);
    }
    // Whether more frames follow, as a paging IDE needs to know.
    Consume(thread.GetFrameAtIndex(static_cast<uint32_t>(listed)).IsValid());
    return listed;
}

int SbBackend::LocalsWithValues() {
    // The flags ask for arguments and locals, leave out statics, and keep only variables in scope
    // at the current position.
    lldb::SBValueList locals =
        StoppedThread().GetFrameAtIndex(0).GetVariables(true, true, false, true, kDynamic);
    const uint32_t count = locals.GetSize();
    for (uint32_t index = 0; index < count; ++index) ReadValue(locals.GetValueAtIndex(index));
    return static_cast<int>(count);
}

int64_t SbBackend::SelectLocal(const std::string& name) {
    // Kept in a member because ChildrenWithValues reads from it, so a local has to be selected
    // first.
    selected_ = StoppedThread().GetFrameAtIndex(0).FindVariable(name.c_str(), kDynamic);
    if (!selected_.IsValid()) Fail("no local " + name);
    return selected_.GetNumChildren();
}

int SbBackend::ChildrenWithValues(int offset, int count) {
    int taken = 0;
    for (; taken < count; ++taken) {
        // Offset 10000 and count 3 read the children 10000 to 10002. The last argument lets LLDB
        // make up children by index, for example when a pointer is read as an array.
        lldb::SBValue child =
            selected_.GetChildAtIndex(static_cast<uint32_t>(offset + taken), kDynamic, true);
        // Ends at the first index without a child, so the result may be less than `count`.
        if (!child.IsValid()) break;
        ReadValue(child);
    }
    return taken;
}

}  // namespace bench
