/*
 * Runs a debug adapter as a child process and exchanges framed JSON with it over two pipes. Send
 * numbers a request and writes it whole; Receive takes one message from a buffer that Fill tops
 * up, so bytes of a following message that arrive early wait there for the next call. WaitForExit
 * reaps the child and clears pid_, which leaves the destructor only the pipes to close. There is
 * no locking and no reader thread, so one thread has to make the calls.
 */
#include "DapClient.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace bench {
namespace {

[[noreturn]] void Fail(const std::string& what) {
    throw std::runtime_error("lldb-vscode: " + what);
}

constexpr char kHeader[] = "Content-Length: ";

}  // namespace

DapClient::DapClient(const std::string& adapter,
                     const std::vector<std::pair<std::string, std::string>>& environment) {
    std::vector<std::string> variables;
    for (char** entry = environ; *entry; ++entry) {
        const std::string variable = *entry;
        bool replaced = false;
        // The "=" is part of the match, so replacing PYTHONPATH leaves a variable such as
        // PYTHONPATH_X alone.
        for (const auto& [name, value] : environment)
            replaced = replaced || variable.rfind(name + "=", 0) == 0;
        if (!replaced) variables.push_back(variable);
    }
    for (const auto& [name, value] : environment) variables.push_back(name + "=" + value);
    std::vector<char*> envp;
    // These pointers lead into the strings, so `variables` must not change from here until the
    // spawn.
    for (std::string& variable : variables) envp.push_back(variable.data());
    envp.push_back(nullptr);

    int input[2];
    int output[2];
    // Close-on-exec keeps the original pipe ends out of the adapter; the dup2 copies on its
    // standard streams stay open. If it inherited the write end of its own input, it would never
    // see that input end.
    if (pipe2(input, O_CLOEXEC) != 0 || pipe2(output, O_CLOEXEC) != 0) Fail("cannot create pipes");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, input[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    std::string program = adapter;
    char* argv[] = {program.data(), nullptr};
    const int failed = posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    // The child's ends have to be closed here: with the output's write end still open, a read
    // would not report the end of the adapter.
    close(input[0]);
    close(output[1]);
    to_adapter_ = input[1];
    from_adapter_ = output[0];
    // posix_spawn returns the error number itself, so errno is not consulted.
    if (failed != 0) {
        pid_ = -1;
        Fail("cannot start " + adapter + ": " + std::strerror(failed));
    }
}

DapClient::~DapClient() {
    close(to_adapter_);
    close(from_adapter_);
    // With a grace of 0 an adapter that is still running is killed after a single check.
    if (pid_ > 0) WaitForExit(0);
}

int DapClient::Send(const std::string& command, const nlohmann::json& arguments) {
    nlohmann::json request = {{"seq", ++sequence_}, {"type", "request"}, {"command", command}};
    if (!arguments.is_null()) request["arguments"] = arguments;
    const std::string body = request.dump();
    const std::string message = kHeader + std::to_string(body.size()) + "\r\n\r\n" + body;
    // A pipe may accept only part of a long request, so writing resumes after the bytes already
    // taken.
    for (size_t done = 0; done < message.size();) {
        const ssize_t written = write(to_adapter_, message.data() + done, message.size() - done);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) Fail("cannot write a request: " + std::string(std::strerror(errno)));
        done += static_cast<size_t>(written);
    }
    return sequence_;
}

// Makes one poll and one read, and may add nothing when interrupted; callers therefore loop on
// their own condition.
void DapClient::Fill(int timeout_ms) {
    pollfd readable{from_adapter_, POLLIN, 0};
    const int ready = poll(&readable, 1, timeout_ms);
    if (ready == 0) Fail("no message in time");
    if (ready < 0 && errno != EINTR) Fail("cannot wait for a message");
    const size_t size = buffer_.size();
    // Grows the buffer for the read, then cuts it to what arrived: with 100 bytes held and 300
    // read it goes to 65,636 and back to 400. A failed read counts as 0 bytes.
    buffer_.resize(size + 64 * 1024);
    const ssize_t got = read(from_adapter_, buffer_.data() + size, 64 * 1024);
    buffer_.resize(size + static_cast<size_t>(std::max<ssize_t>(got, 0)));
    if (got == 0) Fail("the adapter ended");
    if (got < 0 && errno != EINTR && errno != EAGAIN) Fail("cannot read a message");
}

nlohmann::json DapClient::Receive(int timeout_ms) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    // Clamped at 0 because poll takes a negative timeout as waiting forever. The deadline covers
    // the whole message, not each read.
    const auto remaining = [&deadline] {
        return static_cast<int>(
            std::max<int64_t>(0, std::chrono::duration_cast<std::chrono::milliseconds>(
                                     deadline - std::chrono::steady_clock::now())
                                     .count()));
    };
    // What earlier messages took goes before positions in the buffer are taken.
    buffer_.erase(0, consumed_);
    consumed_ = 0;
    size_t end_of_header;
    while ((end_of_header = buffer_.find("\r\n\r\n")) == std::string::npos) Fill(remaining());
    // The only header an adapter sends is the length.
    const size_t length_at = buffer_.find(kHeader);
    // A match beyond the blank line would be text inside the body, not a header.
    if (length_at == std::string::npos || length_at > end_of_header)
        Fail("a message without its length");
    // The -1 leaves out the literal's terminating zero. For "Content-Length: 119" the digits start
    // at 16, the blank line is found at 19, the body starts at 23 and the message ends at 142.
    const size_t length =
        std::strtoull(buffer_.c_str() + length_at + sizeof(kHeader) - 1, nullptr, 10);
    const size_t body = end_of_header + 4;
    while (buffer_.size() < body + length) Fill(remaining());
    // Set before parsing, so that after a parse error the next call still starts at the following
    // message.
    consumed_ = body + length;
    return nlohmann::json::parse(buffer_.begin() + static_cast<std::ptrdiff_t>(body),
                                 buffer_.begin() + static_cast<std::ptrdiff_t>(consumed_));
}

void DapClient::WaitForExit(int grace_ms) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(grace_ms);
    // 0 means the child is still running; its pid, or -1 for an error, ends the loop.
    while (waitpid(pid_, nullptr, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() >= deadline) {
            kill(pid_, SIGKILL);
            // Blocks until the killed child is reaped, so that no zombie remains.
            waitpid(pid_, nullptr, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // The system may reuse the number once the child is reaped, so it must not be signalled again.
    pid_ = -1;
}

}  // namespace bench
