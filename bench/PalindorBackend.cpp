/*
 * Drives a debugger process by messages, with one target that is kept for all scenes. Broadcasts
 * and answers share one stream, so after the greeting all reading goes through ReadUntil, which
 * has Note update the counters before the caller's condition is tested. Plain queries take one
 * answer through Ask, while resumes wait for an answer and for a change in the stop or exit
 * counter. A stop leaves the thread id that later steps, frame lists and locals use, and
 * SelectLocal has to come before children or a slice are asked for.
 */
#include "PalindorBackend.h"

#include <stdexcept>

#include "HeapUpkeep.h"

namespace bench {
namespace {

[[noreturn]] void Fail(const std::string& what) { throw std::runtime_error("Palindor: " + what); }

// Turns an answer marked as not valid into an exception, so callers read on only in good answers.
void Check(const CommonResponse& common, const std::string& what) {
    if (!common.is_valid()) Fail(what + " failed: " + common.error_message());
}

}  // namespace

PalindorBackend::PalindorBackend(const std::string& palindor,
                                 const std::vector<std::string>& wrapper,
                                 const std::string& program, const std::string& source)
    : client_(std::make_unique<vexlora::WireClient>(palindor, wrapper)),
      program_(program),
      source_(source) {
    // The greeting has to be taken off the stream here: left there, it would reach ReadUntil as
    // one more broadcast and nobody would notice that it was missing.
    if (!client_->Receive().composite_broadcast().has_initialized()) Fail("no greeting");
    CompositeRequest create;
    create.mutable_create_target()->set_exe_path(program);
    Check(Ask(create).create_target().common_response(), "creating the target");
}

// The first frame that is not a broadcast is taken as the answer. Nothing matches it to the
// request, so no earlier request may still have an answer unread.
CompositeResponse PalindorBackend::Ask(const CompositeRequest& request) {
    client_->Send(request);
    CompositeResponse answer;
    ReadUntil([&answer](CompositeResponse& frame) {
        if (frame.has_composite_broadcast()) return false;
        // The frame is dropped right after this, so its contents are swapped out instead of
        // copied.
        answer.Swap(&frame);
        return true;
    });
    return answer;
}

void PalindorBackend::AskLarge(const CompositeRequest& request,
                               const std::function<void(const CompositeResponse&)>& read) {
    // Declared outside the block because the answer must be destroyed before the heap is settled,
    // and its size can no longer be asked for by then.
    size_t size = 0;
    {
        const CompositeResponse answer = Ask(request);
        read(answer);
        size = answer.ByteSizeLong();
    }
    vexlora::settle_freed_memory(size);
}

// Blocks in Receive until `done` returns true. Broadcasts are passed to `done` too, after Note,
// which lets a caller end its wait on a counter that has just changed.
void PalindorBackend::ReadUntil(const std::function<bool(CompositeResponse&)>& done) {
    while (true) {
        CompositeResponse frame = client_->Receive();
        if (frame.has_composite_broadcast()) {
            Note(frame.composite_broadcast());
            if (done(frame)) return;
        } else if (done(frame)) {
            return;
        }
    }
}

// The stop and exit counters only grow, so a waiter compares them with a copy taken earlier and
// has no flag to clear. Other kinds of broadcast change nothing.
void PalindorBackend::Note(const CompositeBroadcast& broadcast) {
    if (broadcast.has_process_interrupted()) {
        ++stops_;
        thread_id_ = broadcast.process_interrupted().thread().id();
        stop_line_ = broadcast.process_interrupted().frame().line();
    } else if (broadcast.has_process_exited()) {
        ++exits_;
    } else if (broadcast.has_target_process_output()) {
        output_bytes_ += broadcast.target_process_output().text().size();
    }
}

void PalindorBackend::LaunchToStop(const std::string& scene, int line) {
    // The target still has the breakpoint of the previous scene, where the new process could stop
    // before it reaches `line`.
    for (int id : breakpoints_) {
        CompositeRequest remove;
        remove.mutable_remove_breakpoint()->set_id(id);
        Ask(remove);
    }
    breakpoints_.clear();
    CompositeRequest breakpoint;
    breakpoint.mutable_add_breakpoint()->set_file(source_);
    breakpoint.mutable_add_breakpoint()->set_line(line);
    breakpoint.mutable_add_breakpoint()->set_ignore_source_hash(true);
    // Held by value: the accessor's reference points into the temporary response, which is gone at
    // the end of this statement.
    const AddBreakpoint_Res added = Ask(breakpoint).add_breakpoint();
    Check(added.common_response(), "adding a breakpoint");
    breakpoints_.push_back(added.breakpoint().id());

    CompositeRequest launch;
    CommandLine* command_line = launch.mutable_launch()->mutable_command_line();
    command_line->set_exe_path(program_);
    // The directory of the program: "/opt/bench/scenes" gives "/opt/bench".
    command_line->set_working_dir(program_.substr(0, program_.find_last_of('/')));
    command_line->add_param(scene);
    ResumeAndWait(launch, false);
}

void PalindorBackend::ResumeAndWait(const CompositeRequest& request, bool to_exit) {
    // Copied before the request is sent, so that a stop reported ahead of the answer still counts.
    // If stops_ is 3, the broadcast makes it 4, yet the wait goes on until the answer is read too;
    // left unread, that answer would be taken by the next Ask as its own.
    const uint64_t stops = stops_;
    const uint64_t exits = exits_;
    client_->Send(request);
    bool answered = false;
    ReadUntil([&](CompositeResponse& frame) {
        if (!frame.has_composite_broadcast()) {
            answered = true;
            // Which response comes depends on the request, so reflection finds it: the first field
            // set in the frame is the response message, and its common_response is looked up by
            // name. A frame with no field set makes at(0) throw.
            std::vector<const google::protobuf::FieldDescriptor*> fields;
            frame.GetReflection()->ListFields(frame, &fields);
            const auto& message = frame.GetReflection()->GetMessage(frame, fields.at(0));
            const auto* common = message.GetDescriptor()->FindFieldByName("common_response");
            Check(static_cast<const CommonResponse&>(
                      message.GetReflection()->GetMessage(message, common)),
                  fields[0]->name());
        }
        // No stop can follow an exit, so waiting on for one would block.
        if (exits_ != exits && !to_exit) Fail("the process exited");
        return answered && (to_exit ? exits_ != exits : stops_ != stops);
    });
}

// Waits for the exit as well as the answer. An exit broadcast left in the stream would be counted
// during the next launch, and ResumeAndWait would report that the new process had exited.
void PalindorBackend::Kill() {
    const uint64_t exits = exits_;
    CompositeRequest kill;
    kill.mutable_kill();
    client_->Send(kill);
    bool answered = false;
    ReadUntil([&](CompositeResponse& frame) {
        // Stays true once set, as the exit may come in a later frame than the answer.
        answered = answered || frame.has_kill();
        return answered && exits_ != exits;
    });
}

void PalindorBackend::StepOver() {
    CompositeRequest step;
    step.mutable_step_over()->set_thread_id(thread_id_);
    ResumeAndWait(step, false);
}

void PalindorBackend::StepInto() {
    CompositeRequest step;
    step.mutable_step_into()->set_thread_id(thread_id_);
    ResumeAndWait(step, false);
}

void PalindorBackend::StepOut() {
    CompositeRequest step;
    step.mutable_step_out()->set_thread_id(thread_id_);
    ResumeAndWait(step, false);
}

void PalindorBackend::ContinueToStop() {
    CompositeRequest resume;
    resume.mutable_continue_();
    ResumeAndWait(resume, false);
}

uint64_t PalindorBackend::ContinueToExitCountingOutput() {
    // Leaves out the output noted before this resume.
    output_bytes_ = 0;
    CompositeRequest resume;
    resume.mutable_continue_();
    ResumeAndWait(resume, true);
    return output_bytes_;
}

void PalindorBackend::ValueDataOf(const std::vector<int>& ids) {
    for (int id : ids) {
        CompositeRequest data;
        data.mutable_get_value_data()->set_id(id);
        data.mutable_get_value_data()->set_max_description_length(1000);
        client_->Send(data);
    }
    size_t answers = 0;
    // With no request sent there is no answer to come, and ReadUntil would block in Receive before
    // it tested the count.
    if (ids.empty()) return;
    ReadUntil([&](CompositeResponse& frame) {
        if (frame.has_get_value_data()) {
            Check(frame.get_value_data().common_response(), "value data");
            ++answers;
        }
        return answers == ids.size();
    });
}

std::vector<LLDBValue> PalindorBackend::Locals() {
    CompositeRequest vars;
    GetVars_Req* request = vars.mutable_get_vars();
    request->set_thread_id(static_cast<int32_t>(thread_id_));
    request->set_frame_index(0);
    request->set_statics(false);
    request->set_globals(false);
    CompositeResponse answer = Ask(vars);
    Check(answer.get_vars().common_response(), "listing the locals");
    // Sized up front so that each record can be swapped into its place, which spares copying its
    // strings.
    std::vector<LLDBValue> locals(answer.get_vars().value_size());
    for (int index = 0; index < answer.get_vars().value_size(); ++index)
        locals[index].Swap(answer.mutable_get_vars()->mutable_value(index));
    return locals;
}

void PalindorBackend::Refresh() {
    CompositeRequest threads;
    threads.mutable_get_threads();
    Check(Ask(threads).get_threads().common_response(), "listing the threads");
    Frames(20);
    LocalsWithValues();
}

int PalindorBackend::Frames(int count) {
    CompositeRequest frames;
    GetFrames_Req* request = frames.mutable_get_frames();
    request->set_thread_id(thread_id_);
    request->set_from_index(0);
    request->set_count(count);
    request->set_until_valid_line_entry(false);
    int listed = 0;
    // Only the count leaves the callback, because the answer is freed before AskLarge returns.
    AskLarge(frames, [&listed](const CompositeResponse& answer) {
        Check(answer.get_frames().common_response(), "listing the frames");
        listed = answer.get_frames().frame_size();
    });
    return listed;
}

int PalindorBackend::LocalsWithValues() {
    std::vector<int> ids;
    for (const LLDBValue& value : Locals()) ids.push_back(value.id());
    ValueDataOf(ids);
    return static_cast<int>(ids.size());
}

int64_t PalindorBackend::SelectLocal(const std::string& name) {
    // Cleared first, so a failed search cannot leave an older selection in use. The loop below has
    // no early end: of two locals with the same name the last one listed is selected, whereas
    // LocalAddress returns the first that has an address.
    selected_ = -1;
    for (const LLDBValue& value : Locals())
        if (value.name() == name) selected_ = value.id();
    if (selected_ < 0) Fail("no local " + name);
    CompositeRequest count;
    count.mutable_get_children_count()->set_id(selected_);
    const CompositeResponse answer = Ask(count);
    Check(answer.get_children_count().common_response(), "counting the children");
    return answer.get_children_count().count();
}

uint64_t PalindorBackend::LocalAddress(const std::string& name) {
    for (const LLDBValue& value : Locals())
        if (value.name() == name && value.has_address()) return value.address();
    Fail("no local " + name + " in memory");
}

int PalindorBackend::DisassembleUntilPivot(uint64_t pivot, uint64_t window, uint32_t pivot_size) {
    CompositeRequest disassemble;
    DisassembleUntilPivot_Req* request = disassemble.mutable_disassemble_until_pivot();
    // A pivot of 0x5000 and a window of 0x100 start at 0x4F00. The subtraction is unsigned, so the
    // window must not exceed the pivot.
    request->set_start(pivot - window);
    request->set_pivot_addr(pivot);
    request->set_pivot_instr_size(pivot_size);
    const CompositeResponse answer = Ask(disassemble);
    Check(answer.disassemble().common_response(), "disassembling up to a pivot");
    return answer.disassemble().instructions_size();
}

int PalindorBackend::ChildrenWithValues(int offset, int count) {
    CompositeRequest children;
    GetValueChildren_Req* request = children.mutable_get_value_children();
    request->set_id(selected_);
    request->set_offset(offset);
    request->set_count(count);
    // The ids outlive the list of children: value data is asked for only after that list has been
    // freed, so the two do not add up in memory.
    std::vector<int> ids;
    AskLarge(children, [&ids](const CompositeResponse& answer) {
        Check(answer.get_value_children().common_response(), "listing the children");
        for (const LLDBValue& value : answer.get_value_children().value())
            ids.push_back(value.id());
    });
    ValueDataOf(ids);
    return static_cast<int>(ids.size());
}

// Gets the elements from offset 0 on in a single answer and, unlike ChildrenWithValues, asks for
// no value data afterwards.
int PalindorBackend::SliceOfSelected(int count) {
    CompositeRequest slice;
    GetArraySlice_Req* request = slice.mutable_get_array_slice();
    request->set_value_id(selected_);
    request->set_offset(0);
    request->set_count(count);
    int listed = 0;
    AskLarge(slice, [&listed](const CompositeResponse& answer) {
        Check(answer.get_array_slice().common_response(), "slicing");
        listed = answer.get_array_slice().value_size();
    });
    return listed;
}

}  // namespace bench
