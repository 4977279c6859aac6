// The IDE's end of Palindor's wire for the demo and the benchmark, kept minimal so that it adds
// little to what the benchmark measures: it listens on a loopback port, starts palindor with that
// port, and then sends and receives framed messages on the calling thread (no reader thread, no
// record of past frames). Failures throw std::runtime_error.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "protocol.pb.h"
#include "protocol_responses.pb.h"

namespace vexlora {

class WireClient {
public:
    // Starts `wrapper... palindor <port>` and accepts its connection.
    WireClient(const std::string& palindor, const std::vector<std::string>& wrapper);
    // Finishes the session unless Finish() has; kills palindor if it does not end.
    ~WireClient();
    WireClient(const WireClient&) = delete;
    WireClient& operator=(const WireClient&) = delete;

    pid_t pid() const { return pid_; }
    void Send(const CompositeRequest& request);
    // The next frame; fails when none arrives within `timeout_ms`.
    CompositeResponse Receive(int timeout_ms = 120000);
    // Sends the exit request, closes the connection and waits for palindor to end: its exit
    // status, 128 + the signal that ended it, or -1 when it had to be killed.
    int Finish();

private:
    int socket_ = -1;
    int console_ = -1;
    pid_t pid_ = -1;
    std::string log_dir_;
    std::string buffer_;
    size_t consumed_ = 0;
};

}  // namespace vexlora
