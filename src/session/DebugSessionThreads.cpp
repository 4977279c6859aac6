/*
 * Looks up threads and stack frames of the debugged process and converts them into records for the
 * caller. Failures return false with a message in the error argument.
 */
#include "Conversions.h"
#include "DebugSession.h"
#include "LLDBResults.h"
#include "StringBuilder.h"

namespace vexlora {

bool DebugSession::GetThread(lldb::SBProcess& process, uint32_t thread_id, lldb::SBThread& thread,
                             std::string& error) {
    // The ID is LLDB's own index ID, neither the system's thread ID nor the position that
    // GetThreads uses to walk the list.
    thread = process.GetThreadByIndexID(thread_id);
    if (thread.IsValid()) {
        return true;
    }
    error = StringBuilder() << "Thread " << thread_id << " not found";
    return false;
}

bool DebugSession::IsStoppedOrSuspended(lldb::SBProcess& process) {
    const lldb::StateType state = process.GetState();
    return state == lldb::eStateStopped || state == lldb::eStateCrashed ||
           state == lldb::eStateSuspended;
}

bool DebugSession::GetThreadFrame(lldb::SBProcess& process, uint32_t thread_id,
                                  uint32_t frame_index, lldb::SBFrame& frame, std::string& error) {
    lldb::SBThread thread;
    if (!GetThread(process, thread_id, thread, error)) {
        return false;
    }
    // One stopped or suspended thread is enough, even while the process as a whole counts as
    // running.
    if (!IsStoppedOrSuspended(process) && !thread.IsStopped() && !thread.IsSuspended()) {
        error = "Thread or process must be stopped to be examined";
        return false;
    }
    frame = thread.GetFrameAtIndex(frame_index);
    if (frame.IsValid()) {
        return true;
    }
    error = StringBuilder() << "Frame " << frame_index << " not found for thread " << thread_id;
    return false;
}

bool DebugSession::GetThreads(std::vector<LLDBThread>& threads, std::string& error) {
    lldb::SBProcess currentProcess;
    if (!GetExistingProcess(currentProcess, error)) {
        return false;
    }
    const size_t count = currentProcess.GetNumThreads();
    // Records are appended, so entries already in the vector stay and count towards the reserved
    // size.
    threads.reserve(threads.size() + count);
    for (size_t index = 0; index < count; ++index) {
        threads.emplace_back();
        ConvertThreadLLDB2IR(currentProcess.GetThreadAtIndex(index), &threads.back());
    }
    return true;
}

bool DebugSession::GetFrames(unsigned int thread_id, unsigned int from_index, unsigned int count,
                             bool until_valid_line_entry, bool& has_more,
                             std::vector<LLDBFrame>& frames, std::string& error) {
    lldb::SBProcess currentProcess;
    if (!GetExistingProcess(currentProcess, error)) {
        return false;
    }
    lldb::SBThread thread;
    if (!GetThread(currentProcess, thread_id, thread, error)) {
        return false;
    }
    // A page that would run past the last 32-bit index takes nothing.
    const uint32_t end = from_index + count;
    // The sum wraps in 32 bits: from 4294967290 with a count of 10 gives an end of 4, which is
    // below the start. A count of 0 also skips the conversion.
    if (end > from_index) {
        ConvertFramesLLDB2IR(thread, from_index, end, until_valid_line_entry, &frames);
    }
    // The next index follows from the frames actually delivered, as a page may come out shorter
    // than asked: from 20 with 5 frames, frame 25 is probed. This requires the vector to be empty
    // on entry, or older entries would shift the index.
    const uint32_t nextIndex = from_index + static_cast<uint32_t>(frames.size());
    has_more = thread.GetFrameAtIndex(nextIndex).IsValid();
    return true;
}

}  // namespace vexlora
