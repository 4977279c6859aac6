// Requests and waits shared by the end-to-end tests that debug the fixture programs.
#pragma once

#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "TestIdeClient.h"

namespace vexlora {

inline constexpr char kHelloSource[] = "hello.c";
// hello's exit status when started without arguments.
inline constexpr int kHelloExitStatus = 3;

struct LaunchOptions {
    std::vector<std::string> args;
    std::vector<std::pair<std::string, std::string>> env;
    std::string working_dir;
    std::optional<std::string> stdout_path;
};

inline std::string ReadFile(const std::string& path) {
    std::ifstream file(path);
    std::stringstream contents;
    contents << file.rdbuf();
    return contents.str();
}

inline std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);) {
        lines.push_back(line);
    }
    return lines;
}

// A started session with one helper per request that the debugging tests send.
class DebugSessionTest : public ::testing::Test {
protected:
    void SetUp() override { client.StartSession(); }

    CommonResponse CreateTarget(const std::string& exe_path) {
        CompositeRequest request;
        request.mutable_create_target()->set_exe_path(exe_path);
        return client.Request(request).create_target().common_response();
    }

    Launch_Res Launch(const LaunchOptions& options = {}) {
        CompositeRequest request;
        CommandLine* commandLine = request.mutable_launch()->mutable_command_line();
        commandLine->set_exe_path("");
        commandLine->set_working_dir(options.working_dir);
        for (const std::string& arg : options.args) {
            commandLine->add_param(arg);
        }
        for (const auto& [name, value] : options.env) {
            EnvParam* param = commandLine->add_env();
            param->set_name(name);
            param->set_value(value);
        }
        if (options.stdout_path) {
            commandLine->set_stdout_path(*options.stdout_path);
        }
        return client.Request(request).launch();
    }

    AddBreakpoint_Res AddBreakpoint(const AddBreakpoint_Req& breakpoint) {
        CompositeRequest request;
        *request.mutable_add_breakpoint() = breakpoint;
        return client.Request(request).add_breakpoint();
    }

    static AddBreakpoint_Req FileLine(const std::string& file, int line,
                                      const std::string& condition = "",
                                      uint32_t thread_id = 0) {
        AddBreakpoint_Req breakpoint;
        breakpoint.set_file(file);
        breakpoint.set_line(line);
        breakpoint.set_ignore_source_hash(false);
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
        if (module != nullptr) {
            breakpoint.set_module_name(module);
        }
        if (thread_id != 0) {
            breakpoint.set_thread_id(thread_id);
        }
        return breakpoint;
    }

    // A breakpoint on the hello line that carries `marker`; it must be made.
    int AddHelloBreakpoint(const std::string& marker, uint32_t thread_id = 0) {
        AddBreakpoint_Res added = AddBreakpoint(
            FileLine(kHelloSource, FixtureLine(kHelloSource, marker), "", thread_id));
        EXPECT_TRUE(added.common_response().is_valid()) << added.DebugString();
        return added.breakpoint().id();
    }

    CommonResponse RemoveBreakpoint(int id) {
        CompositeRequest request;
        request.mutable_remove_breakpoint()->set_id(id);
        return client.Request(request).remove_breakpoint().common_response();
    }

    CommonResponse Continue() {
        CompositeRequest request;
        request.mutable_continue_();
        return client.Request(request).continue_().common_response();
    }

    CommonResponse Kill() {
        CompositeRequest request;
        request.mutable_kill();
        return client.Request(request).kill().common_response();
    }

    CommonResponse Detach() {
        CompositeRequest request;
        request.mutable_detach();
        return client.Request(request).detach().common_response();
    }

    GetThreads_Res GetThreads() {
        CompositeRequest request;
        request.mutable_get_threads();
        return client.Request(request).get_threads();
    }

    GetFrames_Res GetFrames(uint32_t thread_id, int32_t from_index, int32_t count,
                            bool until_valid_line_entry) {
        CompositeRequest request;
        GetFrames_Req* frames = request.mutable_get_frames();
        frames->set_thread_id(thread_id);
        frames->set_from_index(from_index);
        frames->set_count(count);
        frames->set_until_valid_line_entry(until_valid_line_entry);
        return client.Request(request).get_frames();
    }

    CommonResponse Attach(int32_t pid) {
        CompositeRequest request;
        request.mutable_attach()->set_pid(pid);
        return client.Request(request).attach().common_response();
    }

    CommonResponse RemoteAttach(int32_t pid, const std::string& socket_path) {
        CompositeRequest request;
        request.mutable_attach()->set_pid(pid);
        request.mutable_attach()->set_fd_passing_service_unix_socket(socket_path);
        return client.Request(request).attach().common_response();
    }

    CommonResponse AttachByName(const std::string& name, bool wait_for_start) {
        CompositeRequest request;
        request.mutable_attach_by_name()->set_name(name);
        request.mutable_attach_by_name()->set_to_wait(wait_for_start);
        return client.Request(request).attach_by_name().common_response();
    }

    Launch_Res RemoteLaunch(const std::string& socket_path, const std::string& working_dir = "") {
        CompositeRequest request;
        CommandLine* commandLine = request.mutable_remote_launch()->mutable_command_line();
        commandLine->set_exe_path("");
        commandLine->set_working_dir(working_dir);
        request.mutable_remote_launch()->set_fd_passing_service_unix_socket(socket_path);
        return client.Request(request).launch();
    }

    CommonResponse LoadCore(const std::string& path) {
        CompositeRequest request;
        request.mutable_load_core()->set_core_dump_path(path);
        return client.Request(request).load_core().common_response();
    }

    ProcessInterrupted_Broadcast WaitForStop() {
        return client.WaitForBroadcast(CompositeBroadcast::kProcessInterruptedFieldNumber)
            .process_interrupted();
    }

    ProcessExited_Broadcast WaitForExit() {
        return client.WaitForBroadcast(CompositeBroadcast::kProcessExitedFieldNumber)
            .process_exited();
    }

    // Starts hello stopped at the breakpoint on `marker`.
    ProcessInterrupted_Broadcast LaunchHelloStoppedAt(const std::string& marker) {
        EXPECT_TRUE(CreateTarget(FixturePath("hello")).is_valid());
        const int breakpoint = AddHelloBreakpoint(marker);
        EXPECT_TRUE(Launch().common_response().is_valid());
        ProcessInterrupted_Broadcast stop = WaitForStop();
        EXPECT_EQ(stop.thread().stop_reason_info().codepoint_id(), breakpoint);
        return stop;
    }

    TestIdeClient client;
};

}  // namespace vexlora
