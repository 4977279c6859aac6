/*
 * Passes frames to the connection in the order of submission, with one mutex guarding the queue,
 * the byte count and the `writing` flag. submitAll either writes on the calling thread or queues
 * for run, the worker's loop; both set `writing`, release the lock for the write and finish in
 * endWrite. That flag, not the lock, keeps two writes apart. The two scope classes steer a
 * thread's submissions through thread-local variables, so a scope must end on the thread that
 * began it, and nested scopes in reverse order.
 */
#include "FrameWriter.h"

#include <algorithm>
#include <climits>
#include <iterator>
#include <utility>
#include <vector>

namespace vexlora {

namespace {
thread_local bool queueOnly = false;
thread_local FrameWriter::GatherScope* gathering = nullptr;
}  // namespace

FrameWriter::QueueOnlyScope::QueueOnlyScope() : previous(queueOnly) { queueOnly = true; }

FrameWriter::QueueOnlyScope::~QueueOnlyScope() { queueOnly = previous; }

FrameWriter::GatherScope::GatherScope(FrameWriter& writer) : writer(writer), previous(gathering) {
    gathering = this;
}

FrameWriter::GatherScope::~GatherScope() {
    gathering = previous;
    // With scopes A and B nested on one writer, the frames of B join those of A and go out when A
    // ends. If the outer scope belongs to another writer, B submits its frames now, since A would
    // hand them to its own writer.
    if (previous != nullptr && &previous->writer == &writer) {
        // An enclosing run of the same writer holds earlier frames: these go behind them.
        for (Frame& frame : gathered) previous->gathered.push_back(std::move(frame));
    } else if (!gathered.empty()) {
        writer.submitAll(std::move(gathered));
    }
}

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
    // The worker has to take the mutex again to see `stopping`, so joining it with the lock held
    // would never end.
    lock.unlock();
    if (worker.joinable()) worker.join();
}

void FrameWriter::submit(Frame frame) {
    if (gathering != nullptr && &gathering->writer == this) {
        gathering->gathered.push_back(std::move(frame));
        return;
    }
    std::vector<Frame> one;
    one.push_back(std::move(frame));
    submitAll(std::move(one));
}

void FrameWriter::submitAll(std::vector<Frame> batch) {
    std::unique_lock<std::mutex> lock(mutex);
    if (stopping) return;
    size_t batchBytes = 0;
    for (const Frame& frame : batch) batchBytes += frame.size;
    backlogBytes += batchBytes;
    if (!trySend || writing || !frames.empty() || queueOnly) {
        const bool wasEmpty = frames.empty();
        for (Frame& frame : batch) frames.push_back(std::move(frame));
        // The worker empties the queue before it waits again, and whoever writes wakes it when
        // frames wait afterwards, so only this transition needs a wake.
        if (wasEmpty && !writing) framesWaiting.notify_one();
        return;
    }
    // Set before the lock is released: from here on other submitters queue and the worker keeps
    // waiting, so nothing overtakes this batch.
    writing = true;
    lock.unlock();
    std::vector<iovec> pieces;
    pieces.reserve(batch.size());
    for (const Frame& frame : batch) pieces.push_back({frame.bytes.get(), frame.size});
    // Capped at the size of the batch, because endWrite subtracts it from the unsigned
    // backlogBytes, which would otherwise wrap around.
    const size_t taken =
        std::min(trySend(pieces.data(), static_cast<int>(pieces.size())), batchBytes);
    // The frames written whole are let go outside the lock.
    size_t whole = 0;
    size_t wholeBytes = 0;
    // For frames of 10, 20 and 30 bytes with 35 taken, two frames are whole (30 bytes); the third
    // is queued with frontWritten at 5, and the worker resumes at its sixth byte.
    while (whole < batch.size() && wholeBytes + batch[whole].size <= taken) {
        wholeBytes += batch[whole].size;
        batch[whole++].bytes.reset();
    }
    lock.lock();
    endWrite(taken);
    if (whole < batch.size() && !stopping) {
        // The rest goes before the frames queued meanwhile.
        frames.insert(frames.begin(), std::make_move_iterator(batch.begin() + whole),
                      std::make_move_iterator(batch.end()));
        frontWritten = taken - wholeBytes;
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
        // The skipped bytes left the backlog when the try-send ended: a 30-byte frame with 5
        // skipped counts as 25 here.
        endWrite(batchBytes - skipped);
    }
}

}  // namespace vexlora
