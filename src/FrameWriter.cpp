#include "FrameWriter.h"

#include <climits>
#include <utility>
#include <vector>

namespace vexlora {

FrameWriter::FrameWriter(SendFunction send)
    : send(std::move(send)), worker(&FrameWriter::run, this) {}

FrameWriter::~FrameWriter() { stop(); }

void FrameWriter::stop() {
    {
        std::lock_guard<std::mutex> lock(mutex);
        stopping = true;
        frames.clear();
    }
    framesWaiting.notify_all();
    backlogShrank.notify_all();
    if (worker.joinable()) worker.join();
}

void FrameWriter::submit(Frame frame) {
    std::lock_guard<std::mutex> lock(mutex);
    if (stopping) return;
    backlogBytes += frame.size;
    frames.push_back(std::move(frame));
    // The one waiter empties the queue before it waits again, so only this transition needs a wake.
    if (frames.size() == 1) framesWaiting.notify_one();
}

bool FrameWriter::waitForBacklogBelow(size_t bound, std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> lock(mutex);
    return backlogShrank.wait_for(lock, timeout, [&] { return stopping || backlogBytes < bound; });
}

bool FrameWriter::waitUntilBacklogBelow(size_t bound) {
    std::unique_lock<std::mutex> lock(mutex);
    backlogShrank.wait(lock, [&] { return stopping || backlogBytes < bound; });
    return !stopping;
}

void FrameWriter::run() {
    std::vector<Frame> batch;
    std::vector<iovec> pieces;
    for (;;) {
        size_t batchBytes = 0;
        {
            std::unique_lock<std::mutex> lock(mutex);
            framesWaiting.wait(lock, [&] { return stopping || !frames.empty(); });
            if (stopping) return;
            while (!frames.empty() && batch.size() < IOV_MAX) {
                batchBytes += frames.front().size;
                batch.push_back(std::move(frames.front()));
                frames.pop_front();
            }
        }
        pieces.clear();
        for (const Frame& frame : batch) pieces.push_back({frame.bytes.get(), frame.size});
        send(pieces.data(), static_cast<int>(pieces.size()));
        batch.clear();
        {
            std::lock_guard<std::mutex> lock(mutex);
            backlogBytes -= batchBytes;
        }
        backlogShrank.notify_all();
    }
}

}  // namespace vexlora
