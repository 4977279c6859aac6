/*
 * Starts palindor as a child process and exchanges length-prefixed protobuf messages with it over
 * a loopback TCP connection. The constructor listens first, passes the chosen port on the command
 * line and returns once palindor has connected. Send() writes a whole frame before it returns, and
 * Receive() reads into one buffer and cuts frames from it, so both block the caller. Finish() ends
 * the session and resets pid_, which tells the destructor that only the log directory is left to
 * remove.
 */
#include "WireClient.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>

namespace vexlora {
namespace {

[[noreturn]] void Fail(const std::string& what) { throw std::runtime_error("Palindor: " + what); }

}  // namespace

WireClient::WireClient(const std::string& palindor, const std::vector<std::string>& wrapper) {
    int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // The port stays 0 in the zeroed address, so the kernel picks a free one, and getsockname()
    // reads it back.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    if (listener < 0 ||
        bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
        listen(listener, 1) != 0 ||
        getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        Fail(std::string("cannot listen on 127.0.0.1: ") + std::strerror(errno));
    const std::string port = std::to_string(ntohs(address.sin_port));

    // The log goes to a directory of its own, removed at the end.
    char log_dir[] = "/tmp/palindor-bench-XXXXXX";
    if (!mkdtemp(log_dir)) Fail("cannot create a log directory");
    log_dir_ = log_dir;

    std::vector<std::string> arguments = wrapper;
    arguments.push_back(palindor);
    arguments.push_back(port);
    // The pointers refer into the strings of `arguments`, which must stay unchanged until
    // execvp().
    std::vector<char*> argv;
    for (std::string& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);

    // A silent pipe for the debugger's console instead of the terminal.
    int console[2];
    if (pipe2(console, O_CLOEXEC) != 0) Fail("cannot create a pipe");
    pid_ = fork();
    if (pid_ == 0) {
        dup2(console[0], STDIN_FILENO);
        setenv("GLOG_log_dir", log_dir, 1);
        execvp(argv[0], argv.data());
        // _exit() skips the exit handlers and the stdio buffers that the child inherited from this
        // process.
        _exit(127);
    }
    close(console[0]);
    // Holding the write end open keeps palindor's standard input from reaching its end until
    // Finish() closes it.
    console_ = console[1];

    pollfd waiting{listener, POLLIN, 0};
    if (poll(&waiting, 1, 60000) <= 0) Fail("palindor did not connect");
    socket_ = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    close(listener);
    if (socket_ < 0) Fail("cannot accept the connection");
    // Requests sent back to back (pipelined) leave at once instead of waiting for the answer to
    // the first one to acknowledge it.
    const int no_delay = 1;
    setsockopt(socket_, IPPROTO_TCP, TCP_NODELAY, &no_delay, sizeof(no_delay));
}

WireClient::~WireClient() {
    if (pid_ > 0) Finish();
    std::error_code ignored;
    std::filesystem::remove_all(log_dir_, ignored);
}

int WireClient::Finish() {
    CompositeRequest exit;
    exit.mutable_exit();
    // Palindor may already be gone; its status is still collected below.
    try {
        Send(exit);
    } catch (const std::exception&) {
    }
    close(socket_);
    close(console_);
    int status = -1;
    // Polls for up to 200 * 50 ms = 10 s before killing it. An end by signal 11, for example,
    // gives 128 + 11 = 139.
    for (int waited = 0; waited < 200; ++waited) {
        int ended = 0;
        if (waitpid(pid_, &ended, WNOHANG) == pid_) {
            status = WIFEXITED(ended) ? WEXITSTATUS(ended) : 128 + WTERMSIG(ended);
            pid_ = -1;
            return status;
        }
        usleep(50 * 1000);
    }
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
    return status;
}

void WireClient::Send(const CompositeRequest& request) {
    // Four placeholder bytes come first and then take the body's size in little-endian order: 300
    // becomes 2c 01 00 00.
    std::string frame(4, '\0');
    if (!request.AppendPartialToString(&frame)) Fail("cannot serialise a request");
    const uint32_t size = static_cast<uint32_t>(frame.size() - 4);
    for (int i = 0; i < 4; ++i) frame[i] = static_cast<char>((size >> (8 * i)) & 0xff);
    for (size_t sent = 0; sent < frame.size();) {
        // MSG_NOSIGNAL makes a closed connection an error here instead of a SIGPIPE that would end
        // this process.
        ssize_t n = send(socket_, frame.data() + sent, frame.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) Fail("cannot send");
        sent += static_cast<size_t>(n);
    }
}

CompositeResponse WireClient::Receive(int timeout_ms) {
    while (true) {
        const size_t available = buffer_.size() - consumed_;
        if (available >= 4) {
            uint32_t size = 0;
            // Without the unsigned cast a byte from 0x80 up could sign-extend and spoil the higher
            // bytes of the size.
            for (int i = 0; i < 4; ++i)
                size |= uint32_t(static_cast<unsigned char>(buffer_[consumed_ + i])) << (8 * i);
            // One recv() may bring several frames or a part of one, so frames already buffered are
            // returned without touching the socket.
            if (available >= 4 + size_t(size)) {
                CompositeResponse frame;
                if (!frame.ParseFromArray(buffer_.data() + consumed_ + 4, static_cast<int>(size)))
                    Fail("a frame does not parse");
                consumed_ += 4 + size_t(size);
                return frame;
            }
        }
        // Consumed bytes are dropped only now and then, so that parsing stays linear.
        if (consumed_ > (1u << 20) || consumed_ == buffer_.size()) {
            buffer_.erase(0, consumed_);
            consumed_ = 0;
        }
        pollfd readable{socket_, POLLIN, 0};
        if (poll(&readable, 1, timeout_ms) <= 0) Fail("no frame in time");
        char chunk[256 * 1024];
        ssize_t n = recv(socket_, chunk, sizeof(chunk), 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) Fail("the connection closed");
        buffer_.append(chunk, static_cast<size_t>(n));
    }
}

}  // namespace vexlora
