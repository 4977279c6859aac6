// A scripted debugging session, played the way an IDE plays it: listen on a loopback port, start
// palindor with that port, then create a target for the program (the bundled example, or the one
// named on the command line), set a breakpoint by file and line, launch, report the stop, list
// the threads, frames and local variables, and continue to the end. Every step prints what was
// sent and what came back.
//
//   palindor_demo                                    the bundled example
//   palindor_demo PROGRAM FILE:LINE [ARGUMENT...]    the user's program

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <iostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "WireClient.h"
#include "broadcasts.pb.h"
#include "protocol.pb.h"
#include "protocol_responses.pb.h"

namespace {

// The limit for one frame, not for a whole answer: Await passes it to each Receive, so every frame
// that arrives starts the 30 seconds anew.
constexpr int kTimeoutMilliseconds = 30000;
// The bundled example's source must hold this text on the line to stop at; MarkedLine searches for
// it when the demo starts, so the line can move without a change here.
constexpr char kMarker[] = "// demo: stop here";

using vexlora::WireClient;

// Ends the demo: main reports the failure, and the client's destructor ends palindor.
[[noreturn]] void Fail(const std::string& why) { throw std::runtime_error(why); }

// Without a slash find_last_of gives npos, and npos + 1 wraps to 0, so the whole name comes back:
// "src/main.cpp" gives "main.cpp", and "main.cpp" stays as it is.
std::string BaseName(const std::string& path) { return path.substr(path.find_last_of('/') + 1); }

// Reads the source at run time and returns the 1-based number of the first line that holds the
// marker. A file that cannot be opened yields no lines and so ends in the same failure as a
// missing marker.
int MarkedLine(const std::string& source) {
    std::ifstream in(source);
    std::string line;
    for (int number = 1; std::getline(in, line); ++number)
        if (line.find(kMarker) != std::string::npos) return number;
    Fail("no line of " + source + " holds \"" + kMarker + "\"");
}

std::string Describe(const LLDBFrame& frame) {
    std::string text = "frame #" + std::to_string(frame.number()) + " " +
                       (frame.has_function() ? frame.function() : "??");
    if (frame.has_file())
        text += " at " + BaseName(frame.file()) + ":" + std::to_string(frame.line());
    return text;
}

std::string Describe(const LLDBThread& thread) {
    std::string text = "thread " + std::to_string(thread.id());
    if (thread.has_tid()) text += " (tid " + std::to_string(thread.tid()) + ")";
    if (thread.has_name() && !thread.name().empty()) text += " \"" + thread.name() + "\"";
    // The description wins when there is one, as it can say more than the bare reason.
    if (thread.has_stop_reason_info()) {
        const ThreadStopReasonInfo& info = thread.stop_reason_info();
        std::string reason = ThreadStopReason_Name(info.stop_reason());
        // Cuts the enum's name, which prefixes its enumerators, so that only the reason itself is
        // printed. An empty name, which protobuf gives for a number it does not know, passes
        // through unharmed because erase clamps the count.
        reason.erase(0, std::strlen("ThreadStopReason"));
        text += ", stop reason: " +
                (info.stop_description().empty() ? reason : info.stop_description());
    }
    return text;
}

std::string ModuleNames(const google::protobuf::RepeatedPtrField<std::string>& modules) {
    std::string names;
    for (const std::string& module : modules)
        names += (names.empty() ? "" : ", ") + BaseName(module);
    return names;
}

// A location can be known before it is resolved to an address, hence the suffix; the file and line
// are left out when the location carries none.
std::string Describe(const LLDBBreakpointLocation& location) {
    std::string text = "location " + std::to_string(location.id());
    if (location.has_file_path())
        text += " at " + BaseName(location.file_path()) + ":" + std::to_string(location.line());
    return text + (location.is_resolved() ? "" : " (unresolved)");
}

// Prints one line for the first kind that matches. A kind without a branch of its own falls
// through to protobuf's debug text, so a new broadcast still shows up before it gets a branch
// here.
void PrintBroadcast(const CompositeBroadcast& broadcast) {
    std::cout << "  <- event: ";
    if (broadcast.has_process_running()) {
        std::cout << "the process runs";
    } else if (broadcast.has_process_interrupted()) {
        std::cout << "the process stopped: " << Describe(broadcast.process_interrupted().thread())
                  << "\n             in " << Describe(broadcast.process_interrupted().frame());
    } else if (broadcast.has_process_exited()) {
        std::cout << "the process exited with code " << broadcast.process_exited().exit_code();
    } else if (broadcast.has_target_process_output()) {
        std::string text = broadcast.target_process_output().text();
        // Drops a single trailing line feed, which would otherwise put the closing quote on a line
        // of its own. Line feeds inside the text stay.
        if (!text.empty() && text.back() == '\n') text.pop_back();
        std::cout << "the process wrote \"" << text << "\"";
    } else if (broadcast.has_modules_loaded()) {
        std::cout << "modules loaded: " << ModuleNames(broadcast.modules_loaded().modules());
    } else if (broadcast.has_modules_unloaded()) {
        std::cout << "modules unloaded: " << ModuleNames(broadcast.modules_unloaded().modules());
    } else if (broadcast.has_breakpoint_locations_resolved()) {
        const auto& resolved = broadcast.breakpoint_locations_resolved();
        std::cout << "breakpoint " << resolved.breakpoint_id() << " resolved";
        for (const auto& location : resolved.location()) std::cout << ", " << Describe(location);
    } else if (broadcast.has_breakpoint_locations_removed()) {
        const auto& removed = broadcast.breakpoint_locations_removed();
        std::cout << "breakpoint " << removed.breakpoint_id() << " lost locations";
        for (int id : removed.location_id()) std::cout << " " << id;
    } else {
        std::cout << broadcast.ShortDebugString();
    }
    std::cout << "\n";
}

// Can be given any frame: on an answer, composite_broadcast() returns protobuf's empty default
// message, so both tests are false.
bool IsStopOrExit(const CompositeResponse& frame) {
    return frame.composite_broadcast().has_process_interrupted() ||
           frame.composite_broadcast().has_process_exited();
}

// Stops and exits that arrived while an answer was awaited: broadcasts and answers interleave, so
// the stop or the exit that a request causes may come before that request's answer.
std::deque<CompositeResponse> early_stops_and_exits;

// Prints every broadcast that arrives until a frame satisfies `wanted`, and returns that frame.
template <typename Wanted>
CompositeResponse Await(WireClient& ide, Wanted wanted) {
    while (true) {
        CompositeResponse frame = ide.Receive(kTimeoutMilliseconds);
        if (frame.has_composite_broadcast()) PrintBroadcast(frame.composite_broadcast());
        // Tested before the queueing below, so that a stop the caller asked for is handed over
        // once and not also left in the queue for a later AwaitStopOrExit.
        if (wanted(frame)) return frame;
        if (IsStopOrExit(frame)) early_stops_and_exits.push_back(std::move(frame));
    }
}

// The next stop or exit: one that came early, else the next to arrive.
CompositeBroadcast AwaitStopOrExit(WireClient& ide) {
    // A queued event was already printed by Await when it arrived, so taking it from the queue
    // prints nothing.
    if (early_stops_and_exits.empty()) return Await(ide, IsStopOrExit).composite_broadcast();
    // Copied out first, because pop_front destroys the element that front() refers to.
    CompositeBroadcast early = early_stops_and_exits.front().composite_broadcast();
    early_stops_and_exits.pop_front();
    return early;
}

// Sends one request and waits for the frame whose `answered` test (a generated has_... method) is
// true. The answer is known by its kind alone, so two requests of the same kind must not be
// outstanding at once; the demo keeps to this by waiting for each answer before it sends the next
// request.
CompositeResponse Ask(WireClient& ide, const CompositeRequest& request,
                      bool (CompositeResponse::*answered)() const) {
    std::cout << "-> " << request.ShortDebugString() << "\n";
    ide.Send(request);
    return Await(ide, [answered](const CompositeResponse& frame) { return (frame.*answered)(); });
}

// An answer of the right kind can still report a failure, so callers check it before they use the
// rest of the answer.
void Check(const CommonResponse& common, const std::string& what) {
    if (!common.is_valid()) Fail(what + " failed: " + common.error_message());
}

// What to debug: the bundled example, stopping at its marked line, or the user's program.
struct Plan {
    std::string program;
    std::vector<std::string> arguments;
    std::string file;  // as given: a full path or a name LLDB matches against the program's files
    // 0 stands for no line; ParseArguments accepts only positive numbers from the command line.
    int line = 0;
    std::string working_directory;
};

// Runs before palindor is started, so the usage exit leaves no process behind.
Plan ParseArguments(int argc, char** argv) {
    Plan plan;
    if (argc == 1) {
        plan.program = DEMO_PROGRAM;
        plan.file = DEMO_SOURCE;
        plan.line = MarkedLine(plan.file);
        plan.working_directory = plan.program.substr(0, plan.program.find_last_of('/'));
        return plan;
    }
    const std::string location = argc >= 3 ? argv[2] : "";
    // Splits at the last colon, so that a path may hold colons itself: "src/a.cpp:42" has it at
    // index 9 and gives "src/a.cpp" and "42".
    const size_t colon = location.find_last_of(':');
    const std::string line_text = colon == std::string::npos ? "" : location.substr(colon + 1);
    // The order matters: no colon leaves line_text empty, colon == 0 means an empty file name, and
    // atoi runs only on text made of digits alone. "a.cpp:12x" fails the digit test, "a.cpp:0" the
    // last one.
    if (argc < 3 || colon == 0 || line_text.empty() ||
        line_text.find_first_not_of("0123456789") != std::string::npos ||
        (plan.line = std::atoi(line_text.c_str())) <= 0) {
        std::cerr << "usage: palindor_demo [PROGRAM FILE:LINE [ARGUMENT...]]\n"
                     "  without arguments: the bundled example\n";
        std::exit(2);
    }
    // Makes the path absolute and follows links, so that it means the same whatever directory it
    // is used from. Both realpath and access set errno, which the message reports.
    char* resolved = realpath(argv[1], nullptr);
    if (resolved == nullptr || access(resolved, X_OK) != 0)
        Fail(std::string("cannot run ") + argv[1] + ": " + std::strerror(errno));
    plan.program = resolved;
    std::free(resolved);
    plan.file = location.substr(0, colon);
    plan.arguments.assign(argv + 3, argv + argc);
    // With a null buffer getcwd allocates the result, which is freed below; free accepts the null
    // of a failed call, for which "/" is used.
    char* here = getcwd(nullptr, 0);
    plan.working_directory = here ? here : "/";
    std::free(here);
    return plan;
}

void ShowFrames(WireClient& ide, uint32_t thread_id) {
    CompositeRequest frames;
    GetFrames_Req* request = frames.mutable_get_frames();
    request->set_thread_id(thread_id);
    // Lists from the innermost frame, at most 20 of them; has_more in the answer tells whether the
    // stack goes on.
    request->set_from_index(0);
    request->set_count(20);
    request->set_until_valid_line_entry(false);
    const GetFrames_Res listed = Ask(ide, frames, &CompositeResponse::has_get_frames).get_frames();
    Check(listed.common_response(), "listing the frames");
    std::cout << "  <- " << listed.frame_size() << " frame(s)"
              << (listed.has_more() ? ", more below" : "") << ":\n";
    for (const LLDBFrame& frame : listed.frame()) std::cout << "       " << Describe(frame) << "\n";
    std::cout << "\n";
}

// A listed value is only a handle with a name, a type and an id. Its text takes this second
// request, so each variable or member shown costs a round trip.
LLDBValueData ValueData(WireClient& ide, const LLDBValue& value) {
    CompositeRequest data;
    data.mutable_get_value_data()->set_id(value.id());
    // Bounds the description, so that a long string in the program does not flood the output.
    data.mutable_get_value_data()->set_max_description_length(200);
    const GetValueData_Res answer =
        Ask(ide, data, &CompositeResponse::has_get_value_data).get_value_data();
    Check(answer.common_response(), "reading " + value.name());
    return answer.value();
}

// The value text, its description when that says more, or for an aggregate its first children.
std::string Show(WireClient& ide, const LLDBValue& value, bool expand) {
    const LLDBValueData shown = ValueData(ide, value);
    std::string text = shown.value();
    if (shown.has_description() && shown.description() != shown.value())
        text += (text.empty() ? "" : " ") + shown.description();
    // Members are listed only when the value has no text of its own. With `expand` false the
    // recursion ends here, so a nested aggregate without text shows as an empty string.
    if (!text.empty() || !shown.may_have_children() || !expand) return text;
    constexpr int kShownChildren = 8;
    CompositeRequest children;
    children.mutable_get_value_children()->set_id(value.id());
    children.mutable_get_value_children()->set_offset(0);
    // Asks for one more than is shown, to learn whether the list goes on without a request for the
    // count: 9 returned values print 8 and ", ...", while 8 or fewer print whole.
    children.mutable_get_value_children()->set_count(kShownChildren + 1);
    const GetValueChildren_Res listed =
        Ask(ide, children, &CompositeResponse::has_get_value_children).get_value_children();
    Check(listed.common_response(), "listing the members of " + value.name());
    text = "{";
    for (int index = 0; index < listed.value_size() && index < kShownChildren; ++index) {
        const LLDBValue& child = listed.value(index);
        text += (index ? ", " : "") + child.name() + " = " + Show(ide, child, false);
    }
    return text + (listed.value_size() > kShownChildren ? ", ...}" : "}");
}

void ShowLocals(WireClient& ide, uint32_t thread_id) {
    CompositeRequest vars;
    GetVars_Req* request = vars.mutable_get_vars();
    request->set_thread_id(static_cast<int32_t>(thread_id));
    request->set_frame_index(0);
    request->set_statics(false);
    request->set_globals(false);
    const GetVars_Res listed = Ask(ide, vars, &CompositeResponse::has_get_vars).get_vars();
    Check(listed.common_response(), "listing the variables");
    std::cout << "  <- " << listed.value_size() << " variable(s) of frame #0\n";
    for (const LLDBValue& value : listed.value()) {
        // Worked out before the line is begun, because Show prints its own requests and any events
        // that arrive meanwhile, which would land in the middle of it.
        const std::string shown = Show(ide, value, true);
        std::cout << "  <- " << value.type() << " " << value.name() << " = " << shown << "\n";
    }
    std::cout << "\n";
}

// The order of the steps counts: the greeting comes before any request, the target before its
// breakpoint, and the breakpoint before the launch, so that the program cannot run past the line
// first.
int Run(int argc, char** argv) {
    const Plan plan = ParseArguments(argc, argv);
    std::cout << "Debugging " << plan.program << ", stopping at " << BaseName(plan.file) << ":"
              << plan.line << "\n\n";

    // The empty wrapper starts palindor directly. From here on a thrown failure unwinds through
    // this object, whose destructor ends the process.
    WireClient ide(PALINDOR_BINARY, {});
    std::cout << "started " << PALINDOR_BINARY << " (process " << ide.pid() << ")\n";
    // Read with Receive and not Await, since the greeting has to be the very first frame and not
    // merely one that comes at some point.
    const CompositeResponse greeting = ide.Receive(kTimeoutMilliseconds);
    if (!greeting.composite_broadcast().has_initialized()) Fail("the first frame is no greeting");
    std::cout << "  <- greeting: LLDB "
              << greeting.composite_broadcast().initialized().version_string() << " (\""
              << greeting.composite_broadcast().initialized().version_string_original()
              << "\")\n\n";

    CompositeRequest create;
    create.mutable_create_target()->set_exe_path(plan.program);
    Check(Ask(ide, create, &CompositeResponse::has_create_target).create_target().common_response(),
          "creating the target");
    std::cout << "  <- the target is created\n\n";

    CompositeRequest breakpoint;
    breakpoint.mutable_add_breakpoint()->set_file(plan.file);
    breakpoint.mutable_add_breakpoint()->set_line(plan.line);
    // A file-and-line breakpoint names all three; the hash is not checked either way.
    breakpoint.mutable_add_breakpoint()->set_ignore_source_hash(true);
    const AddBreakpoint_Res added =
        Ask(ide, breakpoint, &CompositeResponse::has_add_breakpoint).add_breakpoint();
    Check(added.common_response(), "setting the breakpoint");
    std::cout << "  <- breakpoint " << added.breakpoint().id();
    for (const auto& location : added.location()) std::cout << ", " << Describe(location);
    // Not an error: the breakpoint may find its location only once the program's modules are
    // loaded, which then arrives as a resolved event.
    if (added.location_size() == 0) std::cout << ", no location in the program's files yet";
    std::cout << "\n\n";

    CompositeRequest launch;
    CommandLine* command_line = launch.mutable_launch()->mutable_command_line();
    command_line->set_exe_path(plan.program);
    command_line->set_working_dir(plan.working_directory);
    for (const std::string& argument : plan.arguments) command_line->add_param(argument);
    const Launch_Res launched = Ask(ide, launch, &CompositeResponse::has_launch).launch();
    Check(launched.common_response(), "launching");
    std::cout << "  <- launched as process " << launched.pid() << "\n";
    // The stop may have come before the launch answer; it then waits in the queue and is returned
    // at once.
    const CompositeBroadcast first = AwaitStopOrExit(ide);
    std::cout << "\n";

    const bool stopped = first.has_process_interrupted();
    if (stopped) {
        const uint32_t thread_id = first.process_interrupted().thread().id();
        CompositeRequest threads;
        // The call is made for its effect: it marks the empty message as present, and that is what
        // tells palindor the kind of request. The continue and exit requests below do the same.
        threads.mutable_get_threads();
        const GetThreads_Res listed =
            Ask(ide, threads, &CompositeResponse::has_get_threads).get_threads();
        Check(listed.common_response(), "listing the threads");
        std::cout << "  <- " << listed.thread_size() << " thread(s):\n";
        for (const LLDBThread& thread : listed.thread())
            std::cout << "       " << Describe(thread) << "\n";
        std::cout << "\n";
        ShowFrames(ide, thread_id);
        ShowLocals(ide, thread_id);

        // Without its breakpoint the program runs to its end, however often it passes the line.
        CompositeRequest remove;
        remove.mutable_remove_breakpoint()->set_id(added.breakpoint().id());
        Check(Ask(ide, remove, &CompositeResponse::has_remove_breakpoint)
                  .remove_breakpoint()
                  .common_response(),
              "removing the breakpoint");
        std::cout << "  <- breakpoint removed\n\n";

        CompositeRequest resume;
        resume.mutable_continue_();
        Check(Ask(ide, resume, &CompositeResponse::has_continue_).continue_().common_response(),
              "continuing");
        std::cout << "  <- continuing\n";
        // Goes on until the exit, which may already be queued from the wait for an answer above;
        // Await has printed each event, so the body has nothing to do.
        while (!AwaitStopOrExit(ide).has_process_exited()) {
        }
        std::cout << "\n";
    } else {
        std::cout << "The program ended without reaching " << plan.file << ":" << plan.line
                  << "\n\n";
    }

    // Built only to be printed, as Finish sends the exit request itself.
    CompositeRequest exit;
    exit.mutable_exit();
    std::cout << "-> " << exit.ShortDebugString() << "\n";
    const int status = ide.Finish();
    std::cout << "palindor ended with status " << status << "\n";
    // Success takes both: palindor ended with status 0 and the program stopped at least once. A
    // program that ran to its end without a stop gives 1.
    return status == 0 && stopped ? 0 : 1;
}

}  // namespace

// Catching here also makes sure that the stack is unwound, so the client's destructor runs; for an
// exception nobody catches, C++ leaves that open.
int main(int argc, char** argv) {
    try {
        return Run(argc, argv);
    } catch (const std::exception& failure) {
        std::cerr << "demo failed: " << failure.what() << std::endl;
        return 1;
    }
}
