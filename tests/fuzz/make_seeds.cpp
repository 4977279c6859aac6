// Writes the fuzzer's first inputs into the directory given: streams of framed requests of the
// kinds that once crashed or that reach the most handling, read by the IDE or left unread.
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "protocol.pb.h"

namespace {

// Partial serialisation is used because it does not insist on required fields: a request built
// below with only some of them set still becomes bytes, and the parser meets it incomplete.
std::string Frame(const CompositeRequest& request) {
    const std::string payload = request.SerializePartialAsString();
    const auto length = static_cast<uint32_t>(payload.size());
    std::string frame(4, '\0');
    for (int index = 0; index < 4; ++index) {
        // The length goes out lowest byte first whatever the host's byte order: a payload of 300
        // bytes (0x12c) is preceded by 2c 01 00 00.
        frame[index] = static_cast<char>((length >> (8 * index)) & 0xff);
    }
    return frame + payload;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        return 2;
    }
    std::vector<CompositeRequest> requests(8);
    requests[0].mutable_handle_completion()->set_command("breakpoint se");
    requests[0].mutable_handle_completion()->set_pos(-7);
    requests[1].mutable_evaluate_expression()->set_expression("*p@3");
    requests[1].mutable_evaluate_expression()->set_thread_id(1);
    requests[1].mutable_evaluate_expression()->set_frame_index(0);
    requests[2].mutable_step_scripted()->set_thread_id(1);
    requests[2].mutable_step_scripted()->set_step_class_name("plans.\xff");
    requests[3].mutable_dispatch_input()->set_input("frame variable");
    requests[3].mutable_dispatch_input()->set_target(DispatchTargetDebugger);
    AddBreakpoint_Req* breakpoint = requests[4].mutable_add_breakpoint();
    breakpoint->set_file("main.c");
    breakpoint->set_line(12);
    breakpoint->set_ignore_source_hash(false);
    breakpoint->set_condition("i > 3");
    requests[5].mutable_get_threads();
    CommandLine* commandLine = requests[6].mutable_launch()->mutable_command_line();
    commandLine->set_exe_path("/bin/true");
    commandLine->set_working_dir("");
    commandLine->add_param("-x");
    requests[7].mutable_cancel_symbols_download();

    // Each input begins with the byte that says whether the IDE reads its answers (odd) or not.
    const auto write = [&](const std::string& name, char reads, const std::string& stream) {
        std::ofstream(std::string(argv[1]) + "/" + name, std::ios::binary) << reads << stream;
    };
    std::string all;
    for (size_t index = 0; index < requests.size(); ++index) {
        const std::string frame = Frame(requests[index]);
        write("request-" + std::to_string(index), static_cast<char>(index & 1), frame);
        all += frame;
    }
    CompositeRequest exit;
    exit.mutable_exit();
    const std::string stream = all + std::string(4, '\0') + all + Frame(exit);
    write("stream-read", 1, stream);
    write("stream-unread", 0, stream);
    return 0;
}
