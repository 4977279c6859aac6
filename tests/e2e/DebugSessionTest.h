// Requests and waits shared by the end-to-end tests that debug the fixture programs.
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "TestIdeClient.h"

namespace vexlora {

// The bare file name serves both as the breakpoint's file and as the name FixtureLine looks up in
// the fixture source directory, so it carries no directory of its own.
inline constexpr char kHelloSource[] = "hello.c";
// hello's exit status when started without arguments.
inline constexpr int kHelloExitStatus = 3;
inline constexpr char kSpinSource[] = "spin.c";

// What a launch request carries besides the program. The two optional paths tell "not given" from
// "given but empty": an unset one leaves its protocol field absent, while an empty string is still
// sent.
struct LaunchOptions {
    std::vector<std::string> args;
    std::vector<std::pair<std::string, std::string>> env;
    std::string working_dir;
    std::optional<std::string> stdout_path;
    std::optional<std::string> stderr_path;
};

// Splits at newlines without keeping them. A final newline adds no empty line, but blank lines in
// between are kept: "a\n\nb\n" gives "a", "" and "b", and an empty text gives no lines.
inline std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);) {
        lines.push_back(line);
    }
    return lines;
}

// The field of /proc/<pid>/status named `name` (e.g. "State"), or "" when the process is gone.
inline std::string StatusField(pid_t pid, const std::string& name) {
    // ReadFile returns an empty string for a file it cannot open, so a process that is gone gives
    // no lines and falls through to the "" below.
    for (const std::string& line : Lines(ReadFile("/proc/" + std::to_string(pid) + "/status"))) {
        // The match must start at column 0 and include the colon, or "Pid" would also match the
        // "PPid" and "TracerPid" lines.
        if (line.rfind(name + ":", 0) == 0) {
            // For "State:\tS (sleeping)" the search starts at index 6, just after the colon, skips
            // the tab and returns "S (sleeping)".
            const size_t value = line.find_first_not_of(" \t", name.size() + 1);
            return value == std::string::npos ? "" : line.substr(value);
        }
    }
    return "";
}

// Gone, or a zombie that only waits for its parent to reap it.
inline bool ProcessGone(pid_t pid) {
    // Signal 0 delivers nothing and only checks that the process exists. Another error, such as
    // EPERM, means that it does exist, so only ESRCH counts as gone.
    if (kill(pid, 0) != 0 && errno == ESRCH) {
        return true;
    }
    // A zombie still accepts signal 0, hence the look at its state. If the process vanishes
    // between the two checks, the state is empty and this call answers false; a caller that polls
    // gets true from ESRCH the next time.
    return StatusField(pid, "State").rfind("Z", 0) == 0;
}

// Running or sleeping without a tracer, as opposed to held stopped by a debugger.
inline bool RunsFree(pid_t pid) {
    const std::string state = StatusField(pid, "State");
    // A process held by a debugger shows a nonzero TracerPid and state "t", and one stopped by a
    // signal shows "T"; neither passes. The two fields come from separate reads, so they are not
    // one snapshot.
    return StatusField(pid, "TracerPid") == "0" &&
           (state.rfind("R", 0) == 0 || state.rfind("S", 0) == 0);
}

// The open descriptors of a process, each as "number -> what it refers to".
inline std::vector<std::string> DescriptorLinks(pid_t pid) {
    std::vector<std::string> links;
    const std::string dir = "/proc/" + std::to_string(pid) + "/fd";
    // A process that is gone, or whose descriptors may not be read, gives an empty list rather
    // than a failure.
    if (DIR* entries = opendir(dir.c_str())) {
        while (dirent* entry = readdir(entries)) {
            char target[256];
            const std::string link = dir + "/" + entry->d_name;
            // readlink does not end the target with a null byte, so the string below is built from
            // the returned length. A target longer than the buffer is cut to 256 bytes.
            const ssize_t length = readlink(link.c_str(), target, sizeof(target));
            // Skips the "." and ".." entries, and descriptors that were closed between readdir and
            // readlink.
            if (entry->d_name[0] != '.' && length > 0) {
                links.push_back(std::string(entry->d_name) + " -> " + std::string(target, length));
            }
        }
        closedir(entries);
    }
    return links;
}

// A program the test starts itself; killed and reaped when the test is done with it.
class ChildProcess {
public:
    // `inherited_fd`, when not -1, stays open in the child under its own number.
    explicit ChildProcess(const std::vector<std::string>& argv, const std::string& cwd = "",
                          int inherited_fd = -1) {
        // The fork happens in the constructor, and the parent returns from it only once the child
        // runs the program, has ended, or the wait has timed out.
        pid = fork();
        if (pid == 0) {
            if (!cwd.empty() && chdir(cwd.c_str()) != 0) {
                // The exit statuses tell the two setup failures apart, as a shell does: 126 when
                // the directory cannot be entered, 127 when the program cannot be executed. _exit
                // leaves the test's exit handlers and buffered output alone.
                _exit(126);
            }
            if (inherited_fd != -1) {
                // Clears the close-on-exec flag, which would otherwise close the descriptor at
                // execv. Only the child's own descriptor table changes, so the parent's flag stays
                // as it was.
                fcntl(inherited_fd, F_SETFD, 0);
            }
            std::vector<char*> args;
            for (const std::string& arg : argv) {
                args.push_back(const_cast<char*>(arg.c_str()));
            }
            // execv finds the end of the argument list by this null pointer.
            args.push_back(nullptr);
            execv(args[0], args.data());
            _exit(127);
        }
        // Until the child runs the program, a debugger would attach to a copy of the test.
        char* program = realpath(argv[0].c_str(), nullptr);
        // /proc shows the resolved path of the image, so argv[0] is resolved too; a symbolic link
        // would never compare equal. The check on Ended() stops the wait for a child that failed
        // to start or finished quickly. realpath works from the test's directory but execv runs
        // after chdir, so a relative argv[0] fits only an empty cwd.
        EXPECT_TRUE(program != nullptr &&
                    WaitUntil([&] { return ImagePath() == program || Ended(); }))
            << argv[0];
        free(program);
    }
    ~ChildProcess() {
        // Once the child is reaped its pid may belong to another process, so it is signalled only
        // while its status has not been collected.
        if (pid > 0 && Running()) {
            kill(pid, SIGKILL);
            Wait();
        }
    }
    // Two copies would both try to kill and reap the same pid.
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // The raw wait status.
    int Wait() {
        // The status can be collected from the kernel only once, so later calls return the stored
        // value. It still needs the wait macros: an exit with 3 is stored as 768, from which
        // WEXITSTATUS gives 3.
        if (Running()) {
            waitpid(pid, &status, 0);
        }
        return status;
    }

    // Not ended yet; a child that has ended is reaped.
    bool Alive() { return Running() && !Ended(); }

    pid_t pid = -1;

private:
    // True until the status is collected, so a child that has ended but was not yet reaped still
    // counts as running here.
    bool Running() const { return status == kNotReaped; }

    // Reaps the child when it has ended already.
    bool Ended() {
        int ended = 0;
        // With WNOHANG, waitpid returns 0 while the child runs. After the child is reaped it
        // returns -1, which reads as "not ended", so Alive asks Running() first.
        if (waitpid(pid, &ended, WNOHANG) != pid) {
            return false;
        }
        status = ended;
        return true;
    }

    std::string ImagePath() const {
        char path[4096];
        const std::string link = "/proc/" + std::to_string(pid) + "/exe";
        const ssize_t length = readlink(link.c_str(), path, sizeof(path));
        return length > 0 ? std::string(path, length) : "";
    }

    // A real wait status on Linux is not negative, so -1 cannot be mistaken for one.
    static constexpr int kNotReaped = -1;
    int status = kNotReaped;
};

// A started session with one helper per request that the debugging tests send.
class DebugSessionTest : public ::testing::Test {
protected:
    // SetUp runs after construction, so an override of SessionOptions takes effect here, which it
    // would not in the base constructor. StartSession reports problems as nonfatal failures, so
    // the test body still runs, with an empty greeting.
    void SetUp() override { greeting = client.StartSession(SessionOptions()); }

    // The server options of the session that SetUp starts.
    virtual ServerOptions SessionOptions() const { return {}; }

    CommonResponse CreateTarget(const std::string& exe_path) {
        CreateTarget_Req request;
        request.set_exe_path(exe_path);
        return client.Request(request).common_response();
    }

    // The launched program is the target's own.
    static void FillCommandLine(const LaunchOptions& options, CommandLine* commandLine) {
        commandLine->set_exe_path("");
        commandLine->set_working_dir(options.working_dir);
        for (const std::string& arg : options.args) {
            commandLine->add_param(arg);
        }
        // Variables are sent in the order given, and a repeated name is sent twice rather than
        // merged.
        for (const auto& [name, value] : options.env) {
            EnvParam* param = commandLine->add_env();
            param->set_name(name);
            param->set_value(value);
        }
        if (options.stdout_path) {
            commandLine->set_stdout_path(*options.stdout_path);
        }
        if (options.stderr_path) {
            commandLine->set_stderr_path(*options.stderr_path);
        }
    }

    // The request names no program, so CreateTarget has to come first, as in LaunchProgram.
    Launch_Res Launch(const LaunchOptions& options = {}) {
        Launch_Req request;
        FillCommandLine(options, request.mutable_command_line());
        return client.Request(request);
    }

    AddBreakpoint_Res AddBreakpoint(const AddBreakpoint_Req& breakpoint) {
        return client.Request(breakpoint);
    }

    static AddBreakpoint_Req FileLine(const std::string& file, int line,
                                      const std::string& condition = "", uint32_t thread_id = 0) {
        AddBreakpoint_Req breakpoint;
        breakpoint.set_file(file);
        breakpoint.set_line(line);
        breakpoint.set_ignore_source_hash(false);
        // An empty condition and a zero thread id stand for "none": the fields stay unset instead
        // of being sent with those values.
        if (!condition.empty()) {
            breakpoint.set_condition(condition);
        }
        if (thread_id != 0) {
            breakpoint.set_thread_id(thread_id);
        }
        return breakpoint;
    }

    static AddBreakpoint_Req Symbol(const std::string& pattern, bool regexp = false,
                                    const char* module = nullptr, uint32_t thread_id = 0) {
        AddBreakpoint_Req breakpoint;
        breakpoint.set_symbol_pattern(pattern);
        breakpoint.set_regexp(regexp);
        // A null module leaves the field absent, whereas "" would be sent as a name.
        if (module != nullptr) {
            breakpoint.set_module_name(module);
        }
        if (thread_id != 0) {
            breakpoint.set_thread_id(thread_id);
        }
        return breakpoint;
    }

    // A breakpoint on the line of `source` that carries `marker`.
    static AddBreakpoint_Req AtMarker(const std::string& source, const std::string& marker,
                                      uint32_t thread_id = 0) {
        // FixtureLine takes the first line that contains the marker, so a marker has to be unique
        // in its source or come first.
        return FileLine(source, FixtureLine(source, marker), "", thread_id);
    }

    // Adds the breakpoint on the marked line, which must be made, and returns its id.
    int AddBreakpointAt(const std::string& source, const std::string& marker,
                        uint32_t thread_id = 0) {
        AddBreakpoint_Res added = AddBreakpoint(AtMarker(source, marker, thread_id));
        // A refused breakpoint fails the test without ending it, since a fatal assertion cannot be
        // used in a function that returns a value.
        EXPECT_TRUE(added.common_response().is_valid()) << added.DebugString();
        return added.breakpoint().id();
    }

    // A breakpoint in spin's loop, which the running program reaches at once.
    int AddSpinBreakpoint() { return AddBreakpointAt(kSpinSource, "// break: pause"); }

    CommonResponse RemoveBreakpoint(int id) {
        RemoveBreakpoint_Req request;
        request.set_id(id);
        return client.Request(request).common_response();
    }

    // Returns with the response to the request. What the process does next arrives as broadcasts,
    // for which a test calls WaitForStop or WaitForExit.
    CommonResponse Continue() { return client.Request(Continue_Req()).common_response(); }

    CommonResponse Kill() { return client.Request(Kill_Req()).common_response(); }

    CommonResponse Detach() { return client.Request(Detach_Req()).common_response(); }

    GetThreads_Res GetThreads() { return client.Request(GetThreads_Req()); }

    GetFrames_Res GetFrames(uint32_t thread_id, int32_t from_index, int32_t count,
                            bool until_valid_line_entry) {
        GetFrames_Req request;
        request.set_thread_id(thread_id);
        request.set_from_index(from_index);
        request.set_count(count);
        request.set_until_valid_line_entry(until_valid_line_entry);
        return client.Request(request);
    }

    CommonResponse Attach(int32_t pid) {
        Attach_Req request;
        request.set_pid(pid);
        return client.Request(request).common_response();
    }

    // Sends the same request type as Attach, with the socket path added. A DescriptorPeer on that
    // path has to exist before the call, since its constructor is what binds the socket.
    CommonResponse RemoteAttach(int32_t pid, const std::string& socket_path) {
        Attach_Req request;
        request.set_pid(pid);
        request.set_fd_passing_service_unix_socket(socket_path);
        return client.Request(request).common_response();
    }

    CommonResponse AttachByName(const std::string& name, bool wait_for_start) {
        AttachByName_Req request;
        request.set_name(name);
        request.set_to_wait(wait_for_start);
        return client.Request(request).common_response();
    }

    // This request has its own type but is answered with a Launch_Res, a pairing that
    // ResponseFieldFor in the client knows about.
    Launch_Res RemoteLaunch(const std::string& socket_path) {
        RemoteLaunch_Req request;
        FillCommandLine({}, request.mutable_command_line());
        request.set_fd_passing_service_unix_socket(socket_path);
        return client.Request(request);
    }

    CommonResponse LoadCore(const std::string& path) {
        LoadCore_Req request;
        request.set_core_dump_path(path);
        return client.Request(request).common_response();
    }

    EvaluateExpression_Res Evaluate(const std::string& expression, uint32_t thread_id,
                                    int32_t frame_index = 0) {
        EvaluateExpression_Req request;
        request.set_expression(expression);
        request.set_thread_id(thread_id);
        request.set_frame_index(frame_index);
        return client.Request(request);
    }

    HandleConsoleCommand_Res Console(const std::string& command, uint32_t thread_id = 0,
                                     int32_t frame_index = 0) {
        HandleConsoleCommand_Req request;
        request.set_thread_id(thread_id);
        request.set_frame_index(frame_index);
        request.set_command(command);
        return client.Request(request);
    }

    HandleCompletion_Res Complete(const std::string& line, int32_t cursor) {
        HandleCompletion_Req request;
        request.set_command(line);
        request.set_pos(cursor);
        return client.Request(request);
    }

    // Completes at the end of the line.
    HandleCompletion_Res Complete(const std::string& line) {
        // The cursor is a byte offset, so for "br s" it is 4, just past the last character.
        return Complete(line, static_cast<int32_t>(line.size()));
    }

    CommonResponse DispatchInput(const std::string& input, DispatchTarget target) {
        DispatchInput_Req request;
        request.set_input(input);
        request.set_target(target);
        return client.Request(request).common_response();
    }

    CommonResponse StepScripted(uint32_t thread_id, const std::string& class_name) {
        StepScripted_Req request;
        request.set_thread_id(thread_id);
        request.set_step_class_name(class_name);
        return client.Request(request).common_response();
    }

    CommonResponse SetFiltering(bool enabled) {
        ValuesFilteringPolicy_Req request;
        request.set_filter_enabled(enabled ? 1 : 0);
        return client.Request(request).common_response();
    }

    // The variables of the thread's top frame.
    GetVars_Res Vars(uint32_t thread_id, bool statics, bool globals) {
        GetVars_Req request;
        // This request takes a signed thread id, unlike the frame and expression requests, hence
        // the cast.
        request.set_thread_id(static_cast<int32_t>(thread_id));
        request.set_frame_index(0);
        request.set_statics(statics);
        request.set_globals(globals);
        return client.Request(request);
    }

    GetValueData_Res Data(int id, int max_description_length = -1) {
        GetValueData_Req request;
        request.set_id(id);
        request.set_max_description_length(max_description_length);
        return client.Request(request);
    }

    GetValueDescription_Res Description(int id, int max_length) {
        GetValueDescription_Req request;
        request.set_id(id);
        request.set_max_length(max_length);
        return client.Request(request);
    }

    int ChildrenCount(int id) {
        GetChildrenCount_Req request;
        request.set_id(id);
        return client.Request(request).count();
    }

    GetValueAddress_Res Address(int id) {
        GetValueAddress_Req request;
        request.set_id(id);
        return client.Request(request);
    }

    // A write watchpoint on the value's location.
    AddWatchpoint_Res Watch(int id, const std::string& condition = "") {
        AddWatchpoint_Req request;
        request.set_value_id(id);
        request.set_to_resolve_location(1);
        request.set_read(0);
        request.set_write(1);
        if (!condition.empty()) {
            request.set_condition(condition);
        }
        return client.Request(request);
    }

    Disassemble_Res Disassemble(uint64_t start, uint64_t end) {
        Disassemble_Req request;
        request.set_start(start);
        request.set_end(end);
        return client.Request(request);
    }

    ContextInfo_Res ContextInfo(uint64_t address) {
        ContextInfo_Req request;
        request.set_addr(address);
        return client.Request(request);
    }

    // A broadcast is handed out once, so successive calls return successive stops, and a stop that
    // came in before the call is still found. On a timeout the test fails and the result is an
    // empty message.
    ProcessInterrupted_Broadcast WaitForStop() {
        return client.WaitForBroadcast(CompositeBroadcast::kProcessInterruptedFieldNumber)
            .process_interrupted();
    }

    ProcessExited_Broadcast WaitForExit() {
        return client.WaitForBroadcast(CompositeBroadcast::kProcessExitedFieldNumber)
            .process_exited();
    }

    // The state broadcasts received so far, in order: 's' stopped, 'r' running, 'x' exited.
    std::string StateBroadcasts() const {
        std::string states;
        // Looks at the whole history, including broadcasts that a wait has already handed out.
        // Running, interrupted, running, exited gives "rsrx"; other broadcasts add nothing.
        for (const CompositeBroadcast& broadcast : client.Broadcasts()) {
            if (broadcast.has_process_interrupted()) {
                states += 's';
            } else if (broadcast.has_process_running()) {
                states += 'r';
            } else if (broadcast.has_process_exited()) {
                states += 'x';
            }
        }
        return states;
    }

    // Starts `program` without breakpoints.
    void LaunchProgram(const std::string& program, const LaunchOptions& options = {}) {
        const CommonResponse created = CreateTarget(FixturePath(program));
        EXPECT_TRUE(created.is_valid()) << created.error_message();
        const CommonResponse launched = Launch(options).common_response();
        EXPECT_TRUE(launched.is_valid()) << launched.error_message();
    }

    // Starts `program` without breakpoints and waits until it runs.
    void LaunchRunning(const std::string& program) {
        LaunchProgram(program);
        // This takes the broadcast, so a later wait for the running state needs a new one.
        client.WaitForBroadcast(CompositeBroadcast::kProcessRunningFieldNumber);
    }

    // Starts `program` stopped at the breakpoint `breakpoint`.
    ProcessInterrupted_Broadcast LaunchStoppedAt(const std::string& program,
                                                 const AddBreakpoint_Req& breakpoint) {
        EXPECT_TRUE(CreateTarget(FixturePath(program)).is_valid());
        // The breakpoint goes in between target and launch, so the program cannot run past the
        // line before it is set.
        AddBreakpoint_Res added = AddBreakpoint(breakpoint);
        EXPECT_TRUE(added.common_response().is_valid()) << added.DebugString();
        EXPECT_TRUE(Launch().common_response().is_valid());
        ProcessInterrupted_Broadcast stop = WaitForStop();
        // Makes sure that the stop comes from this breakpoint and not from a signal or some other
        // cause.
        EXPECT_EQ(stop.thread().stop_reason_info().codepoint_id(), added.breakpoint().id());
        return stop;
    }

    // Starts hello stopped at the breakpoint on `marker`.
    ProcessInterrupted_Broadcast LaunchHelloStoppedAt(const std::string& marker) {
        return LaunchStoppedAt("hello", AtMarker(kHelloSource, marker));
    }

    // GoogleTest builds a new fixture object for each test, so tests share neither server,
    // connection nor temporary directory.
    TestIdeClient client;
    // The first frame of the session that SetUp starts.
    Initialized_Message greeting;
};

}  // namespace vexlora
