#include <gtest/gtest.h>
#include <sys/uio.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "FrameWriter.h"
#include "FrontendTestSupport.h"

namespace vexlora {
namespace {

Frame FrameOf(const std::string& text) {
    Frame frame;
    frame.size = text.size();
    frame.bytes.reset(static_cast<unsigned char*>(std::malloc(text.size())));
    std::memcpy(frame.bytes.get(), text.data(), text.size());
    return frame;
}

// Records each write with the thread that made it and whether it could wait. The first
// try-send is held until released and takes `firstTaken` bytes; later ones take everything.
class RecordingConnection {
public:
    struct Write {
        std::thread::id thread;
        bool waited;
        std::vector<std::string> frames;
    };

    explicit RecordingConnection(size_t firstTaken) : firstTaken(firstTaken) {}

    FrameWriter::SendFunction send() {
        return [this](const iovec* pieces, int count) {
            record(pieces, count, true);
            return 0;
        };
    }
    FrameWriter::TrySendFunction trySend() {
        return [this](const iovec* pieces, int count) {
            const bool first = record(pieces, count, false) == 1;
            size_t taken = pieces[0].iov_len;
            if (first) {
                std::unique_lock<std::mutex> lock(mutex);
                changed.wait(lock, [&] { return released; });
                taken = firstTaken;
            }
            return taken;
        };
    }

    std::vector<Write> waitForWrites(size_t count) {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait_for(lock, kPatience, [&] { return writes.size() >= count; });
        return writes;
    }

    void release() {
        std::lock_guard<std::mutex> lock(mutex);
        released = true;
        changed.notify_all();
    }

private:
    size_t record(const iovec* pieces, int count, bool waited) {
        std::lock_guard<std::mutex> lock(mutex);
        Write write{std::this_thread::get_id(), waited, {}};
        for (int i = 0; i < count; ++i) {
            write.frames.emplace_back(static_cast<const char*>(pieces[i].iov_base),
                                      pieces[i].iov_len);
        }
        writes.push_back(std::move(write));
        changed.notify_all();
        return writes.size();
    }

    const size_t firstTaken;
    std::mutex mutex;
    std::condition_variable changed;
    bool released = false;
    std::vector<Write> writes;
};

// An idle writer offers a frame to the connection on the submitting thread; frames submitted
// meanwhile queue and leave in order on the worker, and what the connection did not take of the
// offered frame goes first; a thread that must never write leaves even a frame for an idle writer
// to the worker. Every byte leaves once, in submission order.
TEST(FrameWriterTest, AnIdleWriterWritesOnTheSubmitterAndTheWorkerTakesTheRest) {
    RecordingConnection connection(2);
    FrameWriter writer(connection.send(), connection.trySend());
    std::thread::id firstThread;
    std::thread first([&] {
        firstThread = std::this_thread::get_id();
        writer.submit(FrameOf("hello"));
    });
    ASSERT_EQ(connection.waitForWrites(1).size(), 1u);
    writer.submit(FrameOf("b"));
    writer.submit(FrameOf("c"));
    EXPECT_EQ(connection.waitForWrites(1).size(), 1u);
    connection.release();
    first.join();
    ASSERT_EQ(connection.waitForWrites(2).size(), 2u);
    // Once that batch is written the writer is idle again.
    ASSERT_TRUE(writer.waitForBacklogBelow(1, kPatience));
    writer.submit(FrameOf("d"));
    {
        const FrameWriter::QueueOnlyScope neverWrites;
        writer.submit(FrameOf("e"));
    }

    const auto writes = connection.waitForWrites(4);
    ASSERT_EQ(writes.size(), 4u);
    const std::thread::id self = std::this_thread::get_id();
    EXPECT_EQ(writes[0].thread, firstThread);
    EXPECT_FALSE(writes[0].waited);
    EXPECT_EQ(writes[1].frames, (std::vector<std::string>{"llo", "b", "c"}));
    EXPECT_TRUE(writes[1].waited);
    EXPECT_NE(writes[1].thread, self);
    EXPECT_NE(writes[1].thread, firstThread);
    EXPECT_EQ(writes[2].thread, self);
    EXPECT_FALSE(writes[2].waited);
    EXPECT_EQ(writes[3].thread, writes[1].thread);
    EXPECT_TRUE(writes[3].waited);
    std::string stream = writes[0].frames[0].substr(0, 2);
    for (size_t i = 1; i < writes.size(); ++i) {
        for (const std::string& frame : writes[i].frames) stream += frame;
    }
    EXPECT_EQ(stream, "hellobcde");
    EXPECT_TRUE(writer.waitForBacklogBelow(1, kPatience));
}

// The frames of a run, nested runs included, leave in one write in submission order; what the
// connection does not take of it goes first on the worker, from the middle of a frame on.
TEST(FrameWriterTest, TheFramesOfARunLeaveInOneWriteAndItsRestFollowsInOrder) {
    RecordingConnection connection(3);
    FrameWriter writer(connection.send(), connection.trySend());
    std::thread producer([&] {
        const FrameWriter::GatherScope run(writer);
        writer.submit(FrameOf("ab"));
        {
            const FrameWriter::GatherScope inner(writer);
            writer.submit(FrameOf("cd"));
        }
        writer.submit(FrameOf("ef"));
        EXPECT_TRUE(writer.waitForBacklogBelow(1, std::chrono::milliseconds(0)));
    });
    ASSERT_EQ(connection.waitForWrites(1).size(), 1u);
    writer.submit(FrameOf("g"));
    connection.release();
    producer.join();

    const auto writes = connection.waitForWrites(2);
    ASSERT_EQ(writes.size(), 2u);
    EXPECT_EQ(writes[0].frames, (std::vector<std::string>{"ab", "cd", "ef"}));
    EXPECT_FALSE(writes[0].waited);
    EXPECT_EQ(writes[1].frames, (std::vector<std::string>{"d", "ef", "g"}));
    EXPECT_TRUE(writes[1].waited);
    EXPECT_TRUE(writer.waitForBacklogBelow(1, kPatience));
}

// Stopping waits for a try-send in hand on a submitting thread, and drops the queue.
TEST(FrameWriterTest, StoppingWaitsForTheSubmitterInHandAndDropsTheQueue) {
    RecordingConnection connection(0);
    FrameWriter writer(connection.send(), connection.trySend());
    std::thread first([&] { writer.submit(FrameOf("a")); });
    ASSERT_EQ(connection.waitForWrites(1).size(), 1u);
    writer.submit(FrameOf("b"));
    std::atomic<bool> stopped{false};
    std::thread stopper([&] {
        writer.stop();
        stopped = true;
    });
    EXPECT_FALSE(WaitUntil([&] { return stopped.load(); }, std::chrono::milliseconds(100)));
    // "a" and "b" are still in the backlog: room below one byte means the stop has begun.
    ASSERT_TRUE(
        WaitUntil([&] { return writer.waitForBacklogBelow(1, std::chrono::milliseconds(0)); }));
    connection.release();
    stopper.join();
    first.join();
    writer.submit(FrameOf("c"));
    EXPECT_EQ(connection.waitForWrites(1).size(), 1u);
}

}  // namespace
}  // namespace vexlora
