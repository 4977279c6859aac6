// The peer: LLDB's own debug adapter, lldb-vscode, driven over the Debug Adapter Protocol with the
// requests an IDE sends it for the same view. Each debug session (launch to kill) has an adapter
// process of its own, as an IDE starts one per session.
#pragma once

#include <functional>
#include <memory>
#include <optional>

#include "Backend.h"
#include "DapClient.h"

namespace bench {

class DapBackend : public Backend {
public:
    DapBackend(const std::string& adapter, const std::string& python_path,
               const std::string& python_home, const std::string& program,
               const std::string& source);
    ~DapBackend() override;
    const char* Name() const override { return "lldb-vscode"; }
    pid_t MemoryPid() const override { return client_->pid(); }

    void LaunchToStop(const std::string& scene, int line) override;
    void Kill() override;
    void StepOver() override;
    void StepInto() override;
    void StepOut() override;
    void ContinueToStop() override;
    uint64_t ContinueToExitCountingOutput() override;
    int StopLine() override;
    void Refresh() override;
    int Frames(int count) override;
    int LocalsWithValues() override;
    int64_t SelectLocal(const std::string& name) override;
    int ChildrenWithValues(int offset, int count) override;

private:
    // Starts an adapter and initializes it, ahead of the session's launch.
    void StartAdapter();
    // Ends the session: disconnect with the debuggee terminated, then the adapter by its pid.
    void EndAdapter();
    // Sends the request and returns its response's body; events on the way are noted.
    nlohmann::json Ask(const std::string& command, const nlohmann::json& arguments = nullptr);
    // Reads messages until `done` holds; events are noted first. `done` may take a message over.
    void ReadUntil(const std::function<bool(nlohmann::json&)>& done);
    void Note(const nlohmann::json& event);
    // Sends the resume request and waits for its response and the next stopped (or exited) event.
    void ResumeAndWait(const std::string& command, bool to_exit);
    nlohmann::json Thread() const { return {{"threadId", thread_id_}}; }
    // The innermost frame's id, from the stack trace an IDE asks for at each stop.
    int64_t TopFrameId();
    nlohmann::json Locals();

    std::string adapter_;
    std::vector<std::pair<std::string, std::string>> environment_;
    std::string program_;
    std::string source_;
    std::unique_ptr<DapClient> client_;
    bool launched_ = false;
    int64_t thread_id_ = 0;
    std::optional<int64_t> top_frame_;
    int top_line_ = 0;
    uint64_t stops_ = 0;
    uint64_t exits_ = 0;
    uint64_t output_bytes_ = 0;
    int64_t selected_ = 0;
    bool selected_indexed_ = false;
};

}  // namespace bench
