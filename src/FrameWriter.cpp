#include "FrameWriter.h"

#include <climits>
#include <utility>
#include <vector>

namespace vexlora {

namespace {
thread_local bool queueOnly = false;
}  // namespace

FrameWriter::QueueOnlyScope::QueueOnlyScope() : previous(queueOnly) { queueOnly = true; }

FrameWriter::QueueOnlyScope::~QueueOnlyScope() { queueOnly = previous; }

FrameWriter::FrameWriter(SendFunction send, TrySendFunction trySend)
    : send(std::move(send)), trySend(std::move(trySend)), worker(&FrameWriter::run, this) {}

FrameWriter::~FrameWriter() { stop(); }

void FrameWriter::stop() {
    std::unique_lock<std::mutex> lock(mutex);
    stopping = true;
    frames.clear();
    frontWritten = 0;
    framesWaiting.notify_all();
    backlogShrank.notify_all();
    // A submitting thread may be in the try-send function.
    backlogShrank.wait(lock, [&] { return !writing; });
    lock.unlock();
    if (worker.joinable()) worker.join();
}

void FrameWriter::submit(Frame frame) {
    std::unique_lock<std::mutex> lock(mutex);
    if (stopping) return;
    backlogBytes += frame.size;
    if (!trySend || writing || !frames.empty() || queueOnly) {
        frames.push_back(std::move(frame));
        // The worker empties the queue before it waits again, and whoever writes wakes it when
        // frames wait afterwards, so only this transition needs a wake.
        if (frames.size() == 1 && !writing) framesWaiting.notify_one();
        return;
    }
    writing = true;
    lock.unlock();
    const iovec piece{frame.bytes.get(), frame.size};
    const size_t taken = trySend(&piece, 1);
    if (taken >= frame.size) frame.bytes.reset();
    lock.lock();
    endWrite(taken < frame.size ? taken : frame.size);
    if (taken < frame.size && !stopping) {
        // The rest goes before the frames queued meanwhile.
        frames.push_front(std::move(frame));
        frontWritten = taken;
    }
    if (!frames.empty()) framesWaiting.notify_one();
}

void FrameWriter::endWrite(size_t bytes) {
    backlogBytes -= bytes;
    writing = false;
    // Notified under the lock: once `writing` is false, stop() may return and the writer go.
    backlogShrank.notify_all();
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
    std::unique_lock<std::mutex> lock(mutex);
    for (;;) {
        framesWaiting.wait(lock, [&] { return stopping || (!frames.empty() && !writing); });
        if (stopping) return;
        const size_t skipped = frontWritten;
        frontWritten = 0;
        size_t batchBytes = 0;
        while (!frames.empty() && batch.size() < IOV_MAX) {
            batchBytes += frames.front().size;
            batch.push_back(std::move(frames.front()));
            frames.pop_front();
        }
        writing = true;
        lock.unlock();
        pieces.clear();
        for (const Frame& frame : batch) pieces.push_back({frame.bytes.get(), frame.size});
        pieces.front().iov_base = static_cast<unsigned char*>(pieces.front().iov_base) + skipped;
        pieces.front().iov_len -= skipped;
        send(pieces.data(), static_cast<int>(pieces.size()));
        batch.clear();
        lock.lock();
        endWrite(batchBytes - skipped);
    }
}

}  // namespace vexlora
