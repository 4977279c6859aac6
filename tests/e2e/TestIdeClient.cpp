/*
 * Plays the IDE's part in end-to-end tests: listens on a loopback port, starts the server, and
 * exchanges length-prefixed protobuf frames with it. The test thread sends requests and waits for
 * frames, while a reader thread, started once the connection is accepted, cuts the byte stream
 * into frames and stores them. Both threads share the stored frames and the pause and disconnect
 * flags under one mutex, with one condition variable to wake whoever waits. The order is start,
 * accept, request or wait, close; teardown then ends the server's process group and keeps the
 * temporary directory if the test failed.
 */
#include "TestIdeClient.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>

#include <gtest/gtest.h>

// POSIX leaves this declaration to the program. It has to stand outside the namespace, or it would
// name a different variable.
extern char** environ;

namespace vexlora {
namespace {

using Clock = std::chrono::steady_clock;
// The pause between two looks at the server's state, and so roughly how late a wait can notice
// that the server ended or that time ran out.
constexpr Timeout kPollSlice = std::chrono::milliseconds(20);
// On teardown a server still running gets this long to notice the closed connection.
constexpr Timeout kTeardownGrace = std::chrono::seconds(10);

std::string MakeTempDir() {
    const char* base = std::getenv("TMPDIR");
    // A TMPDIR that is set but empty counts as unset; otherwise the directory would land in the
    // file system's root.
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/palindor-e2e-XXXXXX";
    // mkdtemp replaces the X's in place, so afterwards the pattern is the real name. On failure
    // the empty result keeps the destructor from removing anything.
    if (!mkdtemp(pattern.data())) {
        ADD_FAILURE() << "mkdtemp(" << pattern << ") failed: " << std::strerror(errno);
        return {};
    }
    return pattern;
}

// Sends all the bytes or returns false; after a failure part of them may already be on the way. An
// empty string succeeds without a call.
bool WriteAll(int fd, const std::string& bytes) {
    size_t written = 0;
    while (written < bytes.size()) {
        // send may take only part of the data, so each round continues at the first unsent byte.
        // MSG_NOSIGNAL turns a write to a closed connection into an error instead of a SIGPIPE
        // that would end the test program.
        ssize_t n = send(fd, bytes.data() + written, bytes.size() - written, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        written += static_cast<size_t>(n);
    }
    return true;
}

// Folds both kinds of ending into one number, as a shell does: an exit with 3 gives 3, and death
// by SIGKILL, signal 9, gives 137.
int DecodeStatus(int wait_status) {
    if (WIFEXITED(wait_status)) return WEXITSTATUS(wait_status);
    if (WIFSIGNALED(wait_status)) return 128 + WTERMSIG(wait_status);
    return -1;
}

// The CompositeResponse field that answers the request field of the given name.
std::string ResponseFieldFor(const std::string& request_field) {
    // These two requests share the response of a sibling request. Others are looked up under their
    // own name, so a new request whose response is named differently needs a line here.
    if (request_field == "remote_launch") return "launch";
    if (request_field == "disassemble_until_pivot") return "disassemble";
    return request_field;
}

// The field of `envelope` whose message type is `type`; null when there is none.
const google::protobuf::FieldDescriptor* FieldOfType(const google::protobuf::Descriptor& envelope,
                                                     const google::protobuf::Descriptor& type) {
    // Generated message types have one descriptor each, so comparing addresses is enough. If two
    // fields had the same type, the first would win.
    for (int i = 0; i < envelope.field_count(); ++i)
        if (envelope.field(i)->message_type() == &type) return envelope.field(i);
    return nullptr;
}

std::string Milliseconds(Timeout timeout) { return std::to_string(timeout.count()) + " ms"; }

}  // namespace

// Members are initialised in the order of their declaration, so the class has to declare temp_dir_
// before log_dir_, which is built from it.
TestIdeClient::TestIdeClient() : temp_dir_(MakeTempDir()), log_dir_(temp_dir_ + "/log") {
    mkdir(log_dir_.c_str(), 0700);
    mkdir(home_dir().c_str(), 0700);

    listen_fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the kernel pick a free port, so tests running side by side do not collide;
    // getsockname below tells which one it was.
    address.sin_port = 0;
    socklen_t length = sizeof(address);
    // Listening starts here, before a server exists, so a server that connects early waits in the
    // backlog until AcceptConnection picks it up.
    if (listen_fd_ < 0 ||
        bind(listen_fd_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
        listen(listen_fd_, 4) != 0 ||
        getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        ADD_FAILURE() << "cannot listen on 127.0.0.1: " << std::strerror(errno);
        return;
    }
    port_ = ntohs(address.sin_port);
}

TestIdeClient::~TestIdeClient() {
    // Comes first because it tells the server that the session is over and joins the reader
    // thread; destroying a thread that is still joinable would terminate the test program.
    CloseConnection();
    // Also resets a connection still waiting in the backlog, so the server sees the end of it.
    if (listen_fd_ >= 0) close(listen_fd_);
    if (server_pid_ > 0) ServerEnded(kTeardownGrace);
    // Runs even when the server has ended by itself, because processes it started may still live
    // in its group.
    KillServer();
    // Stays open until the server is dead, so that during the grace period the server reacts to
    // the closed connection and not to an end of its console input.
    if (stdin_write_fd_ >= 0) close(stdin_write_fd_);

    // By now the server has been stopped and the reader joined, so the dump shows the final output
    // and the full list of frames.
    if (::testing::Test::HasFailure()) {
        DumpServerState();
        std::cerr << "[ palindor ] kept " << temp_dir_ << "\n";
    } else if (!temp_dir_.empty()) {
        // The overload with an error code reports a failed removal without throwing, which a
        // destructor must not do.
        std::error_code ignored;
        std::filesystem::remove_all(temp_dir_, ignored);
    }
}

void TestIdeClient::StartServer(const ServerOptions& options) {
    Launch({std::to_string(port_)}, options);
}

void TestIdeClient::StartServerWithArgs(const std::vector<std::string>& args,
                                        const ServerOptions& options) {
    Launch(args, options);
}

void TestIdeClient::Launch(const std::vector<std::string>& args, const ServerOptions& options) {
    // The pid is kept after the server ends, so one client starts at most one server, and the pid,
    // pipe and exit status belong to that one.
    if (server_pid_ > 0) {
        ADD_FAILURE() << "the server was already started";
        return;
    }
    std::vector<std::string> argv_strings{PALINDOR_BINARY};
    argv_strings.insert(argv_strings.end(), args.begin(), args.end());
    argv_strings.insert(argv_strings.end(), options.extra_args.begin(), options.extra_args.end());

    // The map holds each name once, so a later assignment replaces an inherited value instead of
    // adding a second entry.
    std::map<std::string, std::string> environment;
    for (char** entry = environ; *entry; ++entry) {
        std::string text(*entry);
        // Splits at the first equals sign, so "A=b=c" gives the name "A" and the value "b=c".
        // Entries without one are dropped.
        size_t equals = text.find('=');
        if (equals != std::string::npos)
            environment[text.substr(0, equals)] = text.substr(equals + 1);
    }
    // The order sets the precedence: the test's own directories replace inherited values, set_env
    // can replace those, and unset_env removes a name whatever set it.
    environment["GLOG_log_dir"] = log_dir_;
    environment["HOME"] = home_dir();
    for (const auto& [name, value] : options.set_env) environment[name] = value;
    for (const auto& name : options.unset_env) environment.erase(name);
    std::vector<std::string> env_strings;
    for (const auto& [name, value] : environment) env_strings.push_back(name + "=" + value);

    // Everything the child needs is prepared before fork: after it only async-signal-safe calls.
    std::vector<char*> argv;
    // These pointers refer into argv_strings, and those in envp into env_strings, so neither
    // vector may change between here and the fork.
    for (auto& text : argv_strings) argv.push_back(text.data());
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (auto& text : env_strings) envp.push_back(text.data());
    envp.push_back(nullptr);
    const std::string working_directory =
        options.working_directory.empty() ? temp_dir_ : options.working_directory;
    const std::string stdout_path = temp_dir_ + "/stdout.txt";
    const std::string stderr_path = temp_dir_ + "/stderr.txt";

    // Close-on-exec keeps these descriptors out of other programs the test may start. The copies
    // that dup2 makes in the child do not inherit the flag, so the server's standard streams
    // survive execve.
    int out_fd = open(stdout_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    int err_fd = open(stderr_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    // A pipe that stays open keeps the debugger's console input from ever seeing end of file.
    int stdin_pipe[2] = {-1, -1};
    if (out_fd < 0 || err_fd < 0 || pipe2(stdin_pipe, O_CLOEXEC) != 0) {
        ADD_FAILURE() << "cannot set up the server's standard streams: " << std::strerror(errno);
        return;
    }

    pid_t pid = fork();
    if (pid == 0) {
        setpgid(0, 0);  // its own group, so that teardown also reaches what it started
        dup2(stdin_pipe[0], STDIN_FILENO);
        dup2(out_fd, STDOUT_FILENO);
        dup2(err_fd, STDERR_FILENO);
        // Only the standard streams, as an IDE starts it: what the server's children inherit
        // is then the server's own doing.
        close_range(3, ~0U, 0);
        // execve returns only on failure, so the lines below run when either the directory or the
        // program could not be used. Their message ends up in stderr.txt, and the exit status is
        // 127.
        if (chdir(working_directory.c_str()) == 0) execve(argv[0], argv.data(), envp.data());
        static const char kFailed[] = "cannot start the server\n";
        (void)!write(STDERR_FILENO, kFailed, sizeof(kFailed) - 1);
        _exit(127);
    }
    // The parent keeps only the write end of the pipe. The child closed its own copy of that end
    // with close_range, so the server's input ends when the parent closes this one.
    close(stdin_pipe[0]);
    close(out_fd);
    close(err_fd);
    if (pid < 0) {
        close(stdin_pipe[1]);
        ADD_FAILURE() << "fork failed: " << std::strerror(errno);
        return;
    }
    // Parent and child both set the group, since either may run first after the fork. If the child
    // has already executed the server, this call fails, but by then the child has done it itself.
    setpgid(pid, pid);
    server_pid_ = pid;
    stdin_write_fd_ = stdin_pipe[1];
}

// Returns true at once when already connected. Otherwise it waits in short slices, so that a
// server that dies early ends the wait without using up the whole timeout.
bool TestIdeClient::AcceptConnection(Timeout timeout) {
    if (connection_fd_ >= 0) return true;
    const auto deadline = Clock::now() + timeout;
    while (true) {
        pollfd listener{listen_fd_, POLLIN, 0};
        if (poll(&listener, 1, static_cast<int>(kPollSlice.count())) > 0) break;
        // A server that was never started counts as ended, so the call then gives up after one
        // slice and a last look at the backlog. A zero timeout makes ServerEnded check just once.
        const bool server_ended = server_pid_ <= 0 || ServerEnded(Timeout(0));
        // A server that connected just before ending still left its connection in the backlog.
        if (server_ended || Clock::now() >= deadline) {
            listener.revents = 0;
            if (poll(&listener, 1, 0) > 0) break;
            return false;
        }
    }
    connection_fd_ = accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (connection_fd_ < 0) return false;
    // The reader uses connection_fd_ without the lock. That holds because the descriptor is set
    // before the thread starts and closed only after CloseConnection has joined it.
    reader_ = std::thread(&TestIdeClient::ReadFrames, this);
    return true;
}

Initialized_Message TestIdeClient::StartSession(const ServerOptions& options) {
    StartServer(options);
    if (!AcceptConnection()) {
        ADD_FAILURE() << "the server did not connect";
        return {};
    }
    // Accepts any frame, and since none has been handed out yet this is the first one received. A
    // wrong first frame is therefore reported as such and not skipped in the search for a
    // greeting.
    auto first = WaitForFrame([](const CompositeResponse&) { return true; }, kDefaultTimeout);
    if (!first) {
        ADD_FAILURE() << "no greeting " << MissingFrameReason(kDefaultTimeout);
        return {};
    }
    if (!first->composite_broadcast().has_initialized()) {
        ADD_FAILURE() << "the first frame is not the greeting: " << first->ShortDebugString();
        return {};
    }
    return first->composite_broadcast().initialized();
}

// Only looks, without accepting: a connection waiting in the backlog makes the listening socket
// readable.
bool TestIdeClient::ConnectionAttempted() {
    if (connection_fd_ >= 0) return true;
    pollfd listener{listen_fd_, POLLIN, 0};
    return poll(&listener, 1, 0) > 0;
}

bool TestIdeClient::Send(const CompositeRequest& request) {
    std::string payload;
    // Partial serialisation allows messages that lack required fields, so a test can send an
    // incomplete request; the plain call would refuse it.
    if (!request.SerializePartialToString(&payload)) {
        ADD_FAILURE() << "cannot serialise " << request.ShortDebugString();
        return false;
    }
    return SendFrame(payload);
}

bool TestIdeClient::SendExit() {
    CompositeRequest exit;
    // Getting the mutable field marks it as present, even though the message inside is empty.
    exit.mutable_exit();
    return Send(exit);
}

bool TestIdeClient::SendFrame(const std::string& payload) {
    const uint32_t length = static_cast<uint32_t>(payload.size());
    std::string frame(4, '\0');
    // Writes the length in four bytes, lowest first, whatever the host's byte order. A payload of
    // 300 bytes, 0x12c, is preceded by 2c 01 00 00.
    for (int i = 0; i < 4; ++i) frame[i] = static_cast<char>((length >> (8 * i)) & 0xff);
    return SendBytes(frame + payload);
}

// Adds no length prefix, so a test can use it to send broken or incomplete frames. Without a
// connection it returns false.
bool TestIdeClient::SendBytes(const std::string& bytes) {
    return connection_fd_ >= 0 && WriteAll(connection_fd_, bytes);
}

CompositeResponse TestIdeClient::Request(const CompositeRequest& request, Timeout timeout) {
    std::vector<const google::protobuf::FieldDescriptor*> set_fields;
    request.GetReflection()->ListFields(request, &set_fields);
    // The name of the one set field decides which response to wait for. An exit request is refused
    // because no response is awaited for it; SendExit sends it instead.
    if (set_fields.size() != 1 || set_fields[0]->name() == "exit") {
        ADD_FAILURE() << "Request needs exactly one answered request field set: "
                      << request.ShortDebugString();
        return {};
    }
    const std::string response_name = ResponseFieldFor(set_fields[0]->name());
    const auto* response_field = CompositeResponse::descriptor()->FindFieldByName(response_name);
    if (!response_field) {
        ADD_FAILURE() << "no response field " << response_name;
        return {};
    }
    if (!Send(request)) {
        ADD_FAILURE() << "cannot send " << request.ShortDebugString();
        return {};
    }
    // Responses are matched by field alone, and the oldest one not yet handed out wins. An
    // unclaimed response to an earlier Send of the same kind would be returned here.
    return WaitForResponse(response_field->number(), timeout);
}

void TestIdeClient::RequestInto(const google::protobuf::Message& request,
                                google::protobuf::Message* response, Timeout timeout) {
    // The envelope fields are found from the message types, so a caller passes a bare request and
    // response without naming any field.
    const auto* request_field =
        FieldOfType(*CompositeRequest::descriptor(), *request.GetDescriptor());
    const auto* response_field =
        FieldOfType(*CompositeResponse::descriptor(), *response->GetDescriptor());
    if (!request_field || !response_field) {
        ADD_FAILURE() << "no envelope field carries " << request.GetTypeName() << " or "
                      << response->GetTypeName();
        return;
    }
    CompositeRequest envelope;
    envelope.GetReflection()->MutableMessage(&envelope, request_field)->CopyFrom(request);
    const CompositeResponse answer = Request(envelope, timeout);
    const auto* reflection = answer.GetReflection();
    // An empty answer means that Request has already reported a failure, so it is not reported
    // again. The error below is for a response type that does not belong to the request.
    if (reflection->HasField(answer, response_field))
        response->CopyFrom(reflection->GetMessage(answer, response_field));
    else if (answer.ByteSizeLong() != 0)
        ADD_FAILURE() << request.GetTypeName() << " was not answered by a "
                      << response->GetTypeName() << ": " << answer.ShortDebugString();
}

CompositeResponse TestIdeClient::WaitForResponse(int response_field, Timeout timeout) {
    const auto* field = CompositeResponse::descriptor()->FindFieldByNumber(response_field);
    if (!field) {
        ADD_FAILURE() << "no CompositeResponse field number " << response_field;
        return {};
    }
    auto frame = WaitForFrame(
        [field](const CompositeResponse& candidate) {
            return candidate.GetReflection()->HasField(candidate, field);
        },
        timeout);
    if (!frame) {
        ADD_FAILURE() << "no " << field->name() << " response " << MissingFrameReason(timeout);
        return {};
    }
    return *frame;
}

// Takes the oldest broadcast not yet handed out that has the field and passes the filter; an empty
// filter accepts them all. Broadcasts passed over stay available to later waits.
CompositeBroadcast TestIdeClient::WaitForBroadcast(
    int broadcast_field, Timeout timeout,
    const std::function<bool(const CompositeBroadcast&)>& matches) {
    const auto* field = CompositeBroadcast::descriptor()->FindFieldByNumber(broadcast_field);
    if (!field) {
        ADD_FAILURE() << "no CompositeBroadcast field number " << broadcast_field;
        return {};
    }
    auto frame = WaitForFrame(
        [field, &matches](const CompositeResponse& candidate) {
            if (!candidate.has_composite_broadcast()) return false;
            const CompositeBroadcast& broadcast = candidate.composite_broadcast();
            return broadcast.GetReflection()->HasField(broadcast, field) &&
                   (!matches || matches(broadcast));
        },
        timeout);
    if (!frame) {
        ADD_FAILURE() << "no " << field->name() << " broadcast " << MissingFrameReason(timeout);
        return {};
    }
    return frame->composite_broadcast();
}

// Hands out each stored frame at most once across all waits. The predicate runs with the mutex
// held, so it must not call members such as Frames or Broadcasts, which lock it again.
std::optional<CompositeResponse> TestIdeClient::WaitForFrame(
    const std::function<bool(const CompositeResponse&)>& matches, Timeout timeout) {
    std::unique_lock<std::mutex> lock(mutex_);
    // Survives the wakeups, so each round looks only at frames that arrived since the last one.
    size_t next = 0;
    std::optional<CompositeResponse> found;
    frames_changed_.wait_for(lock, timeout, [&] {
        for (; next < frames_.size(); ++next) {
            if (!returned_[next] && matches(frames_[next])) {
                returned_[next] = true;
                found = frames_[next];
                return true;
            }
        }
        // Checked after the frames, so one that arrived just before the end of the connection is
        // still found. When the connection is over and nothing matched, the wait ends early with
        // an empty result.
        return disconnected_;
    });
    return found;
}

std::string TestIdeClient::MissingFrameReason(Timeout timeout) const {
    // Called once WaitForFrame has released the mutex, which is not recursive.
    std::lock_guard<std::mutex> lock(mutex_);
    return disconnected_ ? "before the connection ended" : "within " + Milliseconds(timeout);
}

std::vector<CompositeResponse> TestIdeClient::Frames() const {
    std::lock_guard<std::mutex> lock(mutex_);
    // Returns a copy, so a test can walk through it while the reader adds more. Frames already
    // handed out are included.
    return frames_;
}

std::vector<CompositeBroadcast> TestIdeClient::Broadcasts() const {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<CompositeBroadcast> broadcasts;
    for (const auto& frame : frames_)
        if (frame.has_composite_broadcast()) broadcasts.push_back(frame.composite_broadcast());
    return broadcasts;
}

bool TestIdeClient::WaitForDisconnect(Timeout timeout) {
    std::unique_lock<std::mutex> lock(mutex_);
    // The flag is set by the reader thread, so this needs an accepted connection and a reader that
    // is not paused.
    return frames_changed_.wait_for(lock, timeout, [this] { return disconnected_; });
}

void TestIdeClient::CloseConnection() {
    if (connection_fd_ < 0) return;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Set before the shutdown, so the reader already sees it when it decides whether a partial
        // frame is the server's doing.
        closed_by_client_ = true;
    }
    ResumeReading();                      // a paused reader must reach its recv to end
    shutdown(connection_fd_, SHUT_RDWR);  // ends the reader's recv
    // The join comes before close, so the descriptor number cannot be reused while the reader may
    // still call recv on it. The mutex is free here because the reader takes it once more on its
    // way out.
    if (reader_.joinable()) reader_.join();
    close(connection_fd_);
    connection_fd_ = -1;
}

int TestIdeClient::WaitForExit(Timeout timeout) {
    // The server can be reaped only once, so repeated calls return the remembered status.
    if (exit_status_) return *exit_status_;
    if (server_pid_ <= 0) {
        ADD_FAILURE() << "the server was not started";
        return -1;
    }
    if (ServerEnded(timeout)) return *exit_status_;
    ADD_FAILURE() << "the server did not end within " << Milliseconds(timeout) << "; killed";
    KillServer();
    return exit_status_.value_or(-1);
}

bool TestIdeClient::ServerEnded(Timeout timeout) {
    const auto deadline = Clock::now() + timeout;
    // Stores the status at the moment of reaping and returns true from then on. With a timeout of
    // 0 it asks once and does not sleep.
    while (!exit_status_) {
        int wait_status = 0;
        if (waitpid(server_pid_, &wait_status, WNOHANG) == server_pid_)
            exit_status_ = DecodeStatus(wait_status);
        else if (Clock::now() >= deadline)
            return false;
        else
            std::this_thread::sleep_for(kPollSlice);
    }
    return true;
}

void TestIdeClient::KillServer() {
    if (server_pid_ <= 0) return;
    kill(-server_pid_, SIGKILL);  // the whole group: the server and whatever it started
    // Only a server that was not yet reaped is waited for. The wait may block, but after SIGKILL
    // it is short.
    if (!exit_status_) {
        int wait_status = 0;
        if (waitpid(server_pid_, &wait_status, 0) == server_pid_)
            exit_status_ = DecodeStatus(wait_status);
    }
}

std::string TestIdeClient::ServerStdout() const { return ReadFile(temp_dir_ + "/stdout.txt"); }

std::string TestIdeClient::ServerStderr() const { return ReadFile(temp_dir_ + "/stderr.txt"); }

std::string TestIdeClient::ServerLog() const {
    std::string log;
    std::error_code error;
    // With an error code the iterator does not throw; a log directory that is missing gives an
    // empty log.
    for (const auto& entry : std::filesystem::directory_iterator(log_dir_, error)) {
        // glog also leaves a symbolic link per severity to the current file; read each file once.
        if (entry.is_symlink() || !entry.is_regular_file()) continue;
        log += "== " + entry.path().filename().string() + "\n" + ReadFile(entry.path().string());
    }
    return log;
}

// The flag is looked at only before each recv, so a reader already waiting in one still takes in
// another chunk.
void TestIdeClient::PauseReading() {
    std::lock_guard<std::mutex> lock(mutex_);
    reading_paused_ = true;
}

void TestIdeClient::ResumeReading() {
    std::lock_guard<std::mutex> lock(mutex_);
    reading_paused_ = false;
    frames_changed_.notify_all();
}

// Counts what the kernel has received but the reader has not yet fetched. While reading is paused
// this shows how much the server has sent; bytes of a partial frame held by the reader are not
// included.
size_t TestIdeClient::UnreadBytes() const {
    int unread = 0;
    return connection_fd_ >= 0 && ioctl(connection_fd_, FIONREAD, &unread) == 0
               ? static_cast<size_t>(unread)
               : 0;
}

void TestIdeClient::ReadFrames() {
    // Carries leftover bytes from one recv to the next, because a chunk may end in the middle of a
    // frame or hold several.
    std::string buffer;
    char chunk[65536];
    while (true) {
        {
            // The lock lasts only for this block. Held during recv, it would keep every waiting or
            // closing thread out until the server sent something.
            std::unique_lock<std::mutex> lock(mutex_);
            frames_changed_.wait(lock, [&] { return !reading_paused_; });
        }
        ssize_t n = recv(connection_fd_, chunk, sizeof(chunk), 0);
        if (n < 0 && errno == EINTR) continue;
        // Zero is the end of the stream and a negative value an error; both end the reading.
        if (n <= 0) break;
        buffer.append(chunk, static_cast<size_t>(n));
        while (buffer.size() >= 4) {
            uint32_t length = 0;
            // Reassembles the length lowest byte first, as SendFrame writes it. Without the cast
            // to unsigned char, a byte such as 0xff could be sign-extended and overwrite the
            // higher bits.
            for (int i = 0; i < 4; ++i)
                length |= uint32_t(static_cast<unsigned char>(buffer[i])) << (8 * i);
            if (length > 0x7fffffffu) {
                ADD_FAILURE() << "the server sent a negative frame length";
                buffer.clear();
                break;
            }
            // With a length of 10 and 13 bytes in the buffer, one byte is missing from the 14
            // needed, so the loop goes back to recv.
            if (buffer.size() < 4 + size_t(length)) break;
            RecordFrame(buffer.substr(4, length));
            buffer.erase(0, 4 + size_t(length));
        }
    }
    std::lock_guard<std::mutex> lock(mutex_);
    // A client that closes while the server writes cuts the frame in transit short itself: only
    // an end of stream that the server chose must fall between frames.
    if (!buffer.empty() && !closed_by_client_)
        ADD_FAILURE() << "the server left " << buffer.size() << " bytes of a partial frame";
    // Set after the last RecordFrame, so whoever sees it can rely on the list of frames being
    // complete.
    disconnected_ = true;
    frames_changed_.notify_all();
}

void TestIdeClient::RecordFrame(const std::string& payload) {
    CompositeResponse frame;
    // Parsing fails on malformed bytes and also on missing required fields. The frame is stored
    // all the same, so waits and the failure dump show what was decoded.
    if (!frame.ParseFromString(payload)) {
        ADD_FAILURE()
            << "the server sent a frame that does not parse as a complete CompositeResponse: "
            << frame.ShortDebugString();
    }
    std::lock_guard<std::mutex> lock(mutex_);
    // Both vectors grow together under the lock, because WaitForFrame uses one index for the two.
    frames_.push_back(std::move(frame));
    returned_.push_back(false);
    frames_changed_.notify_all();
}

void TestIdeClient::DumpServerState() const {
    // Prints "none" when the server was never started or its status could not be collected.
    std::cerr << "[ palindor ] exit status: "
              << (exit_status_ ? std::to_string(*exit_status_) : std::string("none")) << "\n"
              << "[ palindor ] standard output:\n"
              << ServerStdout() << "\n"
              << "[ palindor ] standard error:\n"
              << ServerStderr() << "\n"
              << "[ palindor ] log:\n"
              << ServerLog() << "\n"
              << "[ palindor ] frames received:\n";
    for (const auto& frame : Frames()) std::cerr << "  " << frame.ShortDebugString() << "\n";
}

// Binds a loopback port but never listens on it: connections to it are refused, and while the
// object lives the kernel gives the port to no other socket.
ReservedPort::ReservedPort() : fd_(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    if (fd_ < 0 || bind(fd_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        ADD_FAILURE() << "cannot reserve a loopback port: " << std::strerror(errno);
        return;
    }
    port_ = ntohs(address.sin_port);
}

ReservedPort::~ReservedPort() {
    if (fd_ >= 0) close(fd_);
}

std::string FixturePath(const std::string& program) {
    return std::string(PALINDOR_FIXTURE_DIR) + "/" + program;
}

std::string FixtureSourcePath(const std::string& source) {
    return std::string(PALINDOR_FIXTURE_SOURCE_DIR) + "/" + source;
}

// Counts from 1, as debuggers do, and returns the first line that contains the marker. A source
// that cannot be opened has no lines, so it fails in the same way; the 0 returned then is no valid
// line.
int FixtureLine(const std::string& source, const std::string& marker) {
    std::ifstream in(FixtureSourcePath(source));
    std::string line;
    for (int number = 1; std::getline(in, line); ++number)
        if (line.find(marker) != std::string::npos) return number;
    ADD_FAILURE() << "no line of " << source << " holds \"" << marker << "\"";
    return 0;
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream contents;
    // Copies until the end of the stream instead of asking for a size, since files under /proc
    // report a size of 0. A file that cannot be opened gives an empty string.
    contents << in.rdbuf();
    return contents.str();
}

bool WaitUntil(const std::function<bool()>& condition, Timeout timeout) {
    const auto deadline = Clock::now() + timeout;
    // The condition is tested before the clock, so it runs at least once even with a zero timeout,
    // and once more after the last sleep.
    while (!condition()) {
        if (Clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

}  // namespace vexlora
