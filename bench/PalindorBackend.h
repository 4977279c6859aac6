// The back end under test: the real palindor binary over its wire, asked what an IDE asks.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "Backend.h"
#include "WireClient.h"

namespace bench {

class PalindorBackend : public Backend {
public:
    PalindorBackend(const std::string& palindor, const std::vector<std::string>& wrapper,
                    const std::string& program, const std::string& source);
    const char* Name() const override { return "Palindor"; }
    pid_t MemoryPid() const override { return client_->pid(); }

    void LaunchToStop(const std::string& scene, int line) override;
    void Kill() override;
    void StepOver() override;
    void StepInto() override;
    void StepOut() override;
    void ContinueToStop() override;
    uint64_t ContinueToExitCountingOutput() override;
    int StopLine() override { return stop_line_; }
    void Refresh() override;
    int Frames(int count) override;
    int LocalsWithValues() override;
    int64_t SelectLocal(const std::string& name) override;
    int ChildrenWithValues(int offset, int count) override;

    // Palindor alone (no counterpart in the other back ends): the address of a local of the
    // innermost frame; one disassembly up to `pivot` from `window` bytes below it (the number of
    // instructions); the slice of `count` elements that the selected pointer points to (the
    // number of records).
    uint64_t LocalAddress(const std::string& name);
    int DisassembleUntilPivot(uint64_t pivot, uint64_t window, uint32_t pivot_size);
    int SliceOfSelected(int count);

private:
    // Sends the request and returns its response; broadcasts on the way are noted.
    CompositeResponse Ask(const CompositeRequest& request);
    // Ask for an answer that may be large: `read` sees it, then it is freed and the heap settled.
    void AskLarge(const CompositeRequest& request,
                  const std::function<void(const CompositeResponse&)>& read);
    // Reads frames until `done` holds; broadcasts are noted, other frames handed to `done`, which
    // may take them over.
    void ReadUntil(const std::function<bool(CompositeResponse&)>& done);
    void Note(const CompositeBroadcast& broadcast);
    // Sends the resume request and waits for its answer and the next stop (or exit).
    void ResumeAndWait(const CompositeRequest& request, bool to_exit);
    // Value data of every id, all requests sent before the first answer is read.
    void ValueDataOf(const std::vector<int>& ids);
    std::vector<LLDBValue> Locals();

    std::unique_ptr<vexlora::WireClient> client_;
    std::string program_;
    std::string source_;
    std::vector<int> breakpoints_;
    uint32_t thread_id_ = 0;
    int stop_line_ = 0;
    uint64_t stops_ = 0;
    uint64_t exits_ = 0;
    uint64_t output_bytes_ = 0;
    int selected_ = -1;
};

}  // namespace bench
