#pragma once

#include <sys/types.h>
#include <sys/uio.h>

#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

namespace vexlora {

// The connection to the IDE: a TCP client socket to the IDE's port on "localhost", a reader
// thread that cuts the incoming stream into frames and a sender of whole frames.
// A frame is a 4-byte signed little-endian payload length followed by the payload.
class TCPClient {
public:
    TCPClient() = default;
    ~TCPClient();

    TCPClient(const TCPClient&) = delete;
    TCPClient& operator=(const TCPClient&) = delete;

    // Connects to the low 16 bits of `port` on "localhost". Returns 0, or 12 (no socket),
    // 13 (connection failed) or 15 (host not resolved).
    int connect(int port);

    // Reads on a reader thread until the peer closes, a receive fails, a frame is malformed, the
    // callback refuses a frame or a write fails; blocks until then. Returns the exit status of
    // the connection: 14 when a write failed while the IDE still held the connection, else 0.
    int run();

    // One receive step: delivers every whole frame it completes. False ends the reading.
    bool read();

    // Joins the reader thread if one is held.
    void waitForFinish();

    // Ends the connection once the session has ended: shuts the socket down, so that a write
    // blocked in the kernel returns at once and the IDE sees the end. Later writes fail quietly.
    void endConnection();

    // Writes one whole frame (length field and payload). Returns 0, or -1 when this or an
    // earlier write failed, or the connection was ended: the frame is dropped and the reading
    // ends, so that the process can shut down. Transient failures (EINTR, EAGAIN, ENOBUFS,
    // ENOMEM) are retried, with a growing pause, as long as the socket makes progress.
    int send(const void* data, unsigned long size);
    // Writes `count` whole frames, in order, in as few system calls as the socket allows.
    // Returns 0, or -1 as send does.
    int sendFrames(const iovec* frames, int count);
    // Writes as much of `count` whole frames, in order, as the socket takes without waiting, and
    // returns the bytes taken; the rest is for sendFrames. The frames count as taken, dropped, when
    // the write fails as send's does.
    size_t trySendFrames(const iovec* frames, int count);

    // Called on the reader thread once per whole frame with the payload and its length. The
    // pointer is valid during the call only. False leaves the frame unconsumed and ends reading.
    std::function<bool(const void*, int)> messageCallback;

private:
    void thread_proc();
    bool takeFrameLength();
    // Waits before another attempt after a transient write failure; false once the attempts
    // without progress are used up.
    bool awaitWriteRetry(int error, int& attempts);
    void endAfterFailedWrite(int error);
    // The bytes written, or -1 as send fails. Without `wait`, returns at the first write that
    // would have to wait, transient failures included.
    ssize_t writeFrames(const iovec* frames, int count, bool wait);

    int socketFd = -1;
    std::unique_ptr<std::thread> readerThread;
    std::vector<char> receiveBuffer;
    size_t pendingFrameSize = 0;
    std::atomic<bool> peerClosed{false};
    std::atomic<bool> writeFailed{false};
    std::atomic<bool> ended{false};
    std::atomic<int> exitStatus{0};
};

}  // namespace vexlora
