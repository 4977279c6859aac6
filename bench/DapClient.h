// A minimal Debug Adapter Protocol client: starts an adapter with pipes for its standard input
// and output and exchanges Content-Length framed JSON messages with it on the calling thread.
#pragma once

#include <sys/types.h>

#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

namespace bench {

class DapClient {
public:
    // Starts `adapter` with `environment` added to the benchmark's own.
    DapClient(const std::string& adapter,
              const std::vector<std::pair<std::string, std::string>>& environment);
    // Kills the adapter if it still runs.
    ~DapClient();
    DapClient(const DapClient&) = delete;
    DapClient& operator=(const DapClient&) = delete;

    pid_t pid() const { return pid_; }
    // Sends a request; returns its sequence number, which its response names as request_seq.
    int Send(const std::string& command, const nlohmann::json& arguments);
    // The next message; fails when none arrives within `timeout_ms` or the adapter ends.
    nlohmann::json Receive(int timeout_ms = 120000);
    // Waits up to `grace_ms` for the adapter to exit, then kills it.
    void WaitForExit(int grace_ms);

private:
    // Reads what the adapter has written, waiting up to `timeout_ms`.
    void Fill(int timeout_ms);

    pid_t pid_ = -1;
    int to_adapter_ = -1;
    int from_adapter_ = -1;
    int sequence_ = 0;
    std::string buffer_;
    size_t consumed_ = 0;
};

}  // namespace bench
