// A stand-in for the IDE in end-to-end tests: it listens on a loopback port, starts the real
// palindor binary with that port, accepts its connection and speaks the framed protocol with it.
//
// Typical use:
//   vexlora::TestIdeClient client;
//   client.StartSession();                       // start, accept, receive the greeting
//   CreateTarget_Req create;
//   create.set_exe_path(vexlora::FixturePath("hello"));
//   CreateTarget_Res created = client.Request(create);  // sent in its envelope, typed answer
//   CompositeBroadcast stop =
//       client.WaitForBroadcast(CompositeBroadcast::kProcessInterruptedFieldNumber);
//
// A test that needs the envelope itself (several fields, none, or unusual contents) builds a
// CompositeRequest and passes it to the same Request, which returns the whole CompositeResponse.
//
// Every wait has a generous time-out; a wait that times out records a gtest failure and returns
// an empty message, so the test's own expectations fail too. When the test has failed, the
// destructor prints the server's standard output, standard error, log and received frames.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <sys/types.h>

#include "RequestTraits.h"
#include "broadcasts.pb.h"
#include "protocol.pb.h"
#include "protocol_responses.pb.h"

namespace vexlora {

using Timeout = std::chrono::milliseconds;
inline constexpr Timeout kDefaultTimeout = std::chrono::seconds(30);

struct ServerOptions {
    // Arguments after the port (or after the explicit arguments of StartServerWithArgs).
    std::vector<std::string> extra_args;
    // Environment changes on top of the test's own environment. GLOG_log_dir is set to the
    // client's log directory and HOME to home_dir() (so no user's .lldbinit is read) unless
    // unset or overridden here.
    std::map<std::string, std::string> set_env;
    std::vector<std::string> unset_env;
    // Empty: temp_dir(), so a stray .lldbinit of the caller's directory is not read.
    std::string working_directory;
};

class TestIdeClient {
public:
    // Creates the temporary directory and starts listening on an ephemeral 127.0.0.1 port.
    TestIdeClient();
    // Closes the connection, gives the server a few seconds to end, then kills its process
    // group (the server and what it started); removes the temporary directory, which is kept
    // and its path printed when the test has failed.
    ~TestIdeClient();
    TestIdeClient(const TestIdeClient&) = delete;
    TestIdeClient& operator=(const TestIdeClient&) = delete;

    int port() const { return port_; }
    // The started server's process id (-1 before StartServer).
    pid_t server_pid() const { return server_pid_; }
    // A fresh directory for this client: the server's default working directory; holds
    // stdout.txt, stderr.txt, log/ (the glog directory) and home/ (home_dir()).
    const std::string& temp_dir() const { return temp_dir_; }
    // The server's default HOME, empty at first: a test may put an .lldbinit there.
    std::string home_dir() const { return temp_dir_ + "/home"; }

    // Starts `palindor <port> extra_args...`.
    void StartServer(const ServerOptions& options = {});
    // Starts `palindor args... extra_args...` (no port is added).
    void StartServerWithArgs(const std::vector<std::string>& args,
                             const ServerOptions& options = {});
    // Waits for the server to connect and starts reading frames. False when the server exits or
    // the time-out passes first (no failure is recorded: the caller decides).
    bool AcceptConnection(Timeout timeout = kDefaultTimeout);
    // StartServer, AcceptConnection, then the first frame, which must be the greeting.
    Initialized_Message StartSession(const ServerOptions& options = {});
    // True when the server has connected or a connection waits to be accepted.
    bool ConnectionAttempted();

    // Frames the message and writes it to the server. The senders return false when the write
    // fails (for example once the server has gone); they record no failure.
    bool Send(const CompositeRequest& request);
    // Sends the request that ends the session.
    bool SendExit();
    // Writes one frame around an arbitrary payload.
    bool SendFrame(const std::string& payload);
    // Writes raw bytes, for partial or malformed frames.
    bool SendBytes(const std::string& bytes);
    // Sends the request and waits for its answer: the first not yet returned response in the
    // envelope field that answers the request's set field (remote_launch is answered in launch,
    // disassemble_until_pivot in disassemble).
    CompositeResponse Request(const CompositeRequest& request, Timeout timeout = kDefaultTimeout);
    // Sends one request message (e.g. GetVars_Req) in the CompositeRequest field of its type and
    // returns its answer (e.g. GetVars_Res) taken from the answering CompositeResponse field;
    // an empty message when the answer does not come (a failure is then recorded).
    template <typename Req>
    ResponseOf_t<Req> Request(const Req& request, Timeout timeout = kDefaultTimeout) {
        ResponseOf_t<Req> response;
        RequestInto(request, &response, timeout);
        return response;
    }
    // Exit_Req is not answered: SendExit sends it.
    CompositeResponse Request(const Exit_Req& request, Timeout timeout = kDefaultTimeout) = delete;
    // Waits for the first not yet returned response frame with the given CompositeResponse field
    // number set (e.g. CompositeResponse::kCreateTargetFieldNumber).
    CompositeResponse WaitForResponse(int response_field, Timeout timeout = kDefaultTimeout);
    // Waits for the first not yet returned broadcast with the given CompositeBroadcast field
    // number set (e.g. CompositeBroadcast::kProcessInterruptedFieldNumber) that also satisfies
    // `matches`, when given. Broadcasts passed over stay available to later waits.
    CompositeBroadcast WaitForBroadcast(
        int broadcast_field, Timeout timeout = kDefaultTimeout,
        const std::function<bool(const CompositeBroadcast&)>& matches = nullptr);

    // Stops taking bytes from the connection (after the receive in progress) until resumed, as
    // an IDE that is busy elsewhere; the server's frames then back up.
    void PauseReading();
    void ResumeReading();
    // Bytes that the server has written and the client has not taken from the connection yet.
    size_t UnreadBytes() const;

    // Every frame received so far, and only the broadcasts among them, in arrival order.
    std::vector<CompositeResponse> Frames() const;
    std::vector<CompositeBroadcast> Broadcasts() const;

    // Waits until the server has closed the connection (end of stream).
    bool WaitForDisconnect(Timeout timeout = kDefaultTimeout);
    // Closes the client's end of the connection.
    void CloseConnection();
    // Waits for the server to end and returns its exit status, or 128 + the signal number when a
    // signal ended it. On time-out the server is killed and a failure recorded.
    int WaitForExit(Timeout timeout = kDefaultTimeout);

    std::string ServerStdout() const;
    std::string ServerStderr() const;
    // The contents of every log file glog wrote into the log directory.
    std::string ServerLog() const;

private:
    void Launch(const std::vector<std::string>& args, const ServerOptions& options);
    // The typed Request without its types: `response` receives the answer.
    void RequestInto(const google::protobuf::Message& request, google::protobuf::Message* response,
                     Timeout timeout);
    void ReadFrames();
    void RecordFrame(const std::string& payload);
    // Waits for the first frame not yet returned that satisfies `matches`, marks it returned.
    std::optional<CompositeResponse> WaitForFrame(
        const std::function<bool(const CompositeResponse&)>& matches, Timeout timeout);
    std::string MissingFrameReason(Timeout timeout) const;
    // Reaps the started server if it ends within `timeout` (0: only looks).
    bool ServerEnded(Timeout timeout);
    void KillServer();
    void DumpServerState() const;

    std::string temp_dir_;
    std::string log_dir_;
    int listen_fd_ = -1;
    int port_ = 0;
    int connection_fd_ = -1;
    int stdin_write_fd_ = -1;
    pid_t server_pid_ = -1;
    std::optional<int> exit_status_;

    mutable std::mutex mutex_;
    std::condition_variable frames_changed_;
    std::vector<CompositeResponse> frames_;
    std::vector<bool> returned_;  // per frame: already handed out by a wait
    bool disconnected_ = false;
    bool closed_by_client_ = false;  // CloseConnection has begun
    bool reading_paused_ = false;
    std::thread reader_;
};

// A loopback port on which nothing listens, for as long as the object lives: held bound, so that
// no other test's listener is given it meanwhile, and not listening, so connections are refused.
class ReservedPort {
public:
    ReservedPort();
    ~ReservedPort();
    ReservedPort(const ReservedPort&) = delete;
    ReservedPort& operator=(const ReservedPort&) = delete;

    int port() const { return port_; }

private:
    int fd_ = -1;
    int port_ = 0;
};

// The path of a built fixture program, e.g. FixturePath("hello").
std::string FixturePath(const std::string& program);
// The path of a fixture source file, e.g. FixtureSourcePath("hello.c").
std::string FixtureSourcePath(const std::string& source);
// The 1-based number of the line of a fixture source that holds `marker` (e.g. "// break: add");
// records a failure and returns 0 when no line holds it.
int FixtureLine(const std::string& source, const std::string& marker);

// The contents of a file; empty when it cannot be read.
std::string ReadFile(const std::string& path);
// Polls `condition` until it holds; false when `timeout` passes first (no failure is recorded).
bool WaitUntil(const std::function<bool()>& condition, Timeout timeout = kDefaultTimeout);

}  // namespace vexlora
