#pragma once

#include <sys/uio.h>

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

    // Reads on a reader thread until the peer closes, a receive fails, a frame is malformed or
    // the callback refuses a frame; blocks until then and returns 0.
    int run();

    // One receive step: delivers every whole frame it completes. False ends the reading.
    bool read();

    // Joins the reader thread if one is held.
    void waitForFinish();

    // Writes one whole frame (length field and payload). Returns 0; a failed write ends the
    // process with status 14.
    int send(const void* data, unsigned long size);
    // Writes `count` whole frames, in order, in as few system calls as the socket allows.
    // Returns 0; a failed write ends the process with status 14.
    int sendFrames(const iovec* frames, int count);

    // Called on the reader thread once per whole frame with the payload and its length. The
    // pointer is valid during the call only. False leaves the frame unconsumed and ends reading.
    std::function<bool(const void*, int)> messageCallback;

private:
    void thread_proc();
    bool takeFrameLength();
    [[noreturn]] void failWrite(int error);

    int socketFd = 0;
    std::unique_ptr<std::thread> readerThread;
    std::vector<char> receiveBuffer;
    size_t pendingFrameSize = 0;
};

} // namespace vexlora
