#pragma once

#include <sys/uio.h>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdlib>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace vexlora {

// One finished frame: length field and payload in one malloc'd buffer.
struct Frame {
    struct Free {
        void operator()(unsigned char* bytes) const { std::free(bytes); }
    };
    std::unique_ptr<unsigned char, Free> bytes;
    size_t size = 0;
};

// Writes finished frames in the order they were submitted. A worker thread of its own takes every
// frame waiting at that moment and hands them to the send function in one call, so a burst costs
// one write, not one per frame. With a try-send function, a frame submitted while the writer is
// idle (nothing queued, nothing being written) is first offered to it on the submitting thread,
// which saves waking the worker; what the connection does not take at once is left to the
// worker, ahead of everything submitted later, so no submitter ever waits for the IDE to read.
// One write runs at a time, frames are moved, never copied, and no lock is held while writing.
// Stopping (and destruction) finishes the write in hand and drops the frames still queued.
class FrameWriter {
public:
    // Called with the frames of one batch, in order, each one whole as one element.
    using SendFunction = std::function<int(const iovec* frames, int count)>;
    // Writes what the connection takes of the frames without waiting; returns the bytes taken.
    using TrySendFunction = std::function<size_t(const iovec* frames, int count)>;

    // While one is alive on a thread, the frames that thread submits are always left to the
    // worker: for a thread that must never wait for the connection.
    class QueueOnlyScope {
    public:
        QueueOnlyScope();
        ~QueueOnlyScope();
        QueueOnlyScope(const QueueOnlyScope&) = delete;
        QueueOnlyScope& operator=(const QueueOnlyScope&) = delete;

    private:
        const bool previous;
    };

    // While one is alive on a thread, the frames that thread submits to `writer` are held, and
    // submitted together, in order, when it ends: one write for many small frames.
    class GatherScope {
    public:
        explicit GatherScope(FrameWriter& writer);
        ~GatherScope();
        GatherScope(const GatherScope&) = delete;
        GatherScope& operator=(const GatherScope&) = delete;

    private:
        FrameWriter& writer;
        GatherScope* const previous;
        std::vector<Frame> gathered;
        friend class FrameWriter;
    };

    explicit FrameWriter(SendFunction send, TrySendFunction trySend = nullptr);
    ~FrameWriter();

    FrameWriter(const FrameWriter&) = delete;
    FrameWriter& operator=(const FrameWriter&) = delete;

    // Offers the frame to the try-send function on this thread when the writer is idle, else
    // queues it. Dropped once the writer has stopped.
    void submit(Frame frame);

    // Drops the frames still queued and every later one, releases every wait on the backlog and
    // returns once the write in hand, on whichever thread, has returned. Later calls do nothing.
    void stop();

    // True once fewer than `bound` bytes of frames wait to be written (the frames being written
    // included), waiting at most `timeout` for the backlog to shrink that far; false when the
    // time-out passes first. True once the writer has stopped: a frame then waits for nothing.
    bool waitForBacklogBelow(size_t bound, std::chrono::milliseconds timeout);
    // Waits, without a time limit, until fewer than `bound` bytes of frames wait to be written
    // (true) or the writer has stopped (false).
    bool waitUntilBacklogBelow(size_t bound);

private:
    void run();
    // Submits the frames in order, as submit does one.
    void submitAll(std::vector<Frame> batch);
    // Under the lock, once a write that took `bytes` has returned.
    void endWrite(size_t bytes);

    SendFunction send;
    TrySendFunction trySend;
    std::mutex mutex;
    std::condition_variable framesWaiting;
    // Notified when the backlog shrinks and when a write ends.
    std::condition_variable backlogShrank;
    std::deque<Frame> frames;
    // Bytes of the first queued frame that a try-send wrote already.
    size_t frontWritten = 0;
    size_t backlogBytes = 0;
    bool writing = false;
    bool stopping = false;
    std::thread worker;
};

}  // namespace vexlora
