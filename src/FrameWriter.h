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

namespace vexlora {

// One finished frame: length field and payload in one malloc'd buffer.
struct Frame {
    struct Free {
        void operator()(unsigned char* bytes) const { std::free(bytes); }
    };
    std::unique_ptr<unsigned char, Free> bytes;
    size_t size = 0;
};

// Writes finished frames in the order they were submitted, on a worker thread of its own. The
// worker takes every frame waiting at that moment and hands them to the send function in one
// call, so a burst costs one write, not one per frame. Frames are moved through the queue,
// never copied, and no lock is held while sending. Stopping (and destruction) finishes the batch
// in hand and drops the frames still queued.
class FrameWriter {
public:
    // Called with the frames of one batch, in order, each one whole as one element.
    using SendFunction = std::function<int(const iovec* frames, int count)>;

    explicit FrameWriter(SendFunction send);
    ~FrameWriter();

    FrameWriter(const FrameWriter&) = delete;
    FrameWriter& operator=(const FrameWriter&) = delete;

    // Dropped once the writer has stopped.
    void submit(Frame frame);

    // Drops the frames still queued and every later one, releases every wait on the backlog and
    // returns once the batch in hand has left the send function. Later calls do nothing.
    void stop();

    // True once fewer than `bound` bytes of frames wait to be written (the batch in hand
    // included), waiting at most `timeout` for the backlog to shrink that far; false when the
    // time-out passes first. True once the writer has stopped: a frame then waits for nothing.
    bool waitForBacklogBelow(size_t bound, std::chrono::milliseconds timeout);
    // Waits, without a time limit, until fewer than `bound` bytes of frames wait to be written
    // (true) or the writer has stopped (false).
    bool waitUntilBacklogBelow(size_t bound);

private:
    void run();

    SendFunction send;
    std::mutex mutex;
    std::condition_variable framesWaiting;
    std::condition_variable backlogShrank;
    std::deque<Frame> frames;
    size_t backlogBytes = 0;
    bool stopping = false;
    std::thread worker;
};

}  // namespace vexlora
