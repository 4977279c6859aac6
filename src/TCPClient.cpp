#include "TCPClient.h"

#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdint>
#include <cstring>
#include <thread>
#include <vector>

#include <glog/logging.h>

#include "FrameFormat.h"

namespace vexlora {

namespace {
constexpr size_t kReceiveStep = 4096;
const char kHost[] = "localhost";
// A transient write failure is retried after a pause that doubles from 1 ms up to this, for at
// most kMaxWriteRetries attempts in a row without a byte written (about 1.3 s in all).
constexpr int kMaxRetryPauseMs = 256;
constexpr int kMaxWriteRetries = 12;

// A failure that says the socket or the kernel cannot take bytes now, not that the connection
// has failed.
bool IsTransientWriteError(int error) {
    return error == EAGAIN || error == EWOULDBLOCK || error == ENOBUFS || error == ENOMEM;
}
}  // namespace

TCPClient::~TCPClient() {
    waitForFinish();
    if (socketFd >= 0) {
        close(socketFd);
    }
}

int TCPClient::connect(int port) {
    // Close-on-exec: no debug server or shell command that LLDB starts may hold or write to the
    // IDE's connection.
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        LOG(ERROR) << "ERROR opening socket" << '\n';
        return 12;
    }
    sockaddr_in address;
    std::memset(&address, 0, sizeof(address));
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port & 0xFFFF));

    const hostent* host = gethostbyname(kHost);
    if (host == nullptr) {
        LOG(ERROR) << "ERROR, no such host as " << kHost << '\n';
        close(fd);
        return 15;
    }
    std::memcpy(&address.sin_addr.s_addr, host->h_addr_list[0], host->h_length);

    int error = 0;
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) < 0) {
        error = errno;
    }
    if (error == EINTR) {
        // The connection goes on in the kernel after a signal: its outcome is the socket's
        // pending error once it is writable.
        pollfd writable{fd, POLLOUT, 0};
        while (poll(&writable, 1, -1) < 0 && errno == EINTR) {
        }
        socklen_t length = sizeof(error);
        if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0) {
            error = errno;
        }
    }
    if (error != 0) {
        LOG(ERROR) << "ERROR connecting " << error << " " << strerror(error) << '\n';
        close(fd);
        return 13;
    }
    // Frames are whole messages written at once: waiting to coalesce them with later bytes would
    // only hold each one back until the peer's delayed acknowledgement.
    const int noDelay = 1;
    if (setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &noDelay, sizeof(noDelay)) != 0) {
        LOG(WARNING) << "TCP_NODELAY not set: " << strerror(errno);
    }
    socketFd = fd;
    return 0;
}

int TCPClient::run() {
    readerThread = std::make_unique<std::thread>(&TCPClient::thread_proc, this);
    waitForFinish();
    return exitStatus;
}

void TCPClient::waitForFinish() {
    if (readerThread) {
        readerThread->join();
        readerThread.reset();
    }
}

void TCPClient::endConnection() {
    ended = true;
    if (socketFd >= 0) {
        shutdown(socketFd, SHUT_RDWR);
    }
}

void TCPClient::thread_proc() {
    while (read()) {
    }
}

bool TCPClient::read() {
    if (!messageCallback) {
        return false;
    }
    const size_t old = receiveBuffer.size();
    receiveBuffer.resize(old + kReceiveStep);
    const ssize_t received = recv(socketFd, receiveBuffer.data() + old, kReceiveStep, 0);
    // A failed write shuts the socket down to wake this receive; what arrived is not served.
    if (writeFailed) {
        return false;
    }
    if (received < 0) {
        const int error = errno;
        receiveBuffer.resize(old);
        if (error == EINTR) {
            return true;
        }
        if (error == ECONNRESET) {
            peerClosed = true;
        }
        LOG(ERROR) << strerror(error) << '\n';
        return false;
    }
    receiveBuffer.resize(old + received);
    if (received == 0) {
        peerClosed = true;
        return false;
    }
    if (receiveBuffer.size() < kFrameLengthFieldSize) {
        return true;
    }
    if (pendingFrameSize == 0 && !takeFrameLength()) {
        return false;
    }
    while (pendingFrameSize + kFrameLengthFieldSize <= receiveBuffer.size()) {
        if (!messageCallback(receiveBuffer.data() + kFrameLengthFieldSize,
                             static_cast<int>(pendingFrameSize))) {
            return false;
        }
        receiveBuffer.erase(receiveBuffer.begin(),
                            receiveBuffer.begin() + static_cast<std::ptrdiff_t>(
                                                        pendingFrameSize + kFrameLengthFieldSize));
        if (receiveBuffer.size() >= kFrameLengthFieldSize) {
            if (!takeFrameLength()) {
                return false;
            }
        } else {
            pendingFrameSize = 0;
        }
    }
    return true;
}

// Reads the length field at the front of the buffer. A negative length is outside the frame
// format, so the stream cannot be cut into frames any further.
bool TCPClient::takeFrameLength() {
    int32_t length;
    std::memcpy(&length, receiveBuffer.data(), kFrameLengthFieldSize);
    if (length < 0) {
        LOG(ERROR) << "Invalid frame length " << length << '\n';
        return false;
    }
    pendingFrameSize = static_cast<size_t>(length);
    return true;
}

int TCPClient::send(const void* data, unsigned long size) {
    const iovec frame{const_cast<void*>(data), size};
    return sendFrames(&frame, 1);
}

int TCPClient::sendFrames(const iovec* frames, int count) {
    return writeFrames(frames, count, true) < 0 ? -1 : 0;
}

size_t TCPClient::trySendFrames(const iovec* frames, int count) {
    const ssize_t written = writeFrames(frames, count, false);
    if (written >= 0) {
        return static_cast<size_t>(written);
    }
    size_t dropped = 0;
    for (int i = 0; i < count; ++i) dropped += frames[i].iov_len;
    return dropped;
}

ssize_t TCPClient::writeFrames(const iovec* frames, int count, bool wait) {
    if (writeFailed || ended) {
        return -1;
    }
    std::vector<iovec> pending(frames, frames + count);
    iovec* next = pending.data();
    size_t left = pending.size();
    ssize_t total = 0;
    int attempts = 0;
    // A write can be cut short or interrupted by a signal; every frame must reach the stream whole.
    while (left > 0) {
        if (ended) {
            return -1;
        }
        if (next->iov_len == 0) {
            ++next;
            --left;
            continue;
        }
        msghdr message{};
        message.msg_iov = next;
        message.msg_iovlen = std::min<size_t>(left, IOV_MAX);
        ssize_t written = sendmsg(socketFd, &message, wait ? 0 : MSG_DONTWAIT);
        if (written < 0 && errno == EINTR) {
            continue;
        }
        // Without waiting, a full socket or a short kernel ends the attempt: the rest is for a
        // write that may wait.
        if (written < 0 && !wait && IsTransientWriteError(errno)) {
            return total;
        }
        if (written < 0 && wait && awaitWriteRetry(errno, attempts)) {
            continue;
        }
        if (written <= 0) {
            // Once the session has ended, the failure is the connection's own shut-down.
            if (!ended) {
                endAfterFailedWrite(written < 0 ? errno : EIO);
            }
            return -1;
        }
        attempts = 0;
        total += written;
        while (written > 0) {
            const size_t taken = std::min(static_cast<size_t>(written), next->iov_len);
            next->iov_base = static_cast<char*>(next->iov_base) + taken;
            next->iov_len -= taken;
            written -= static_cast<ssize_t>(taken);
            if (next->iov_len == 0) {
                ++next;
                --left;
            }
        }
    }
    return total;
}

bool TCPClient::awaitWriteRetry(int error, int& attempts) {
    if (!IsTransientWriteError(error) || ended || attempts >= kMaxWriteRetries) {
        return false;
    }
    const int pauseMs = std::min(1 << attempts, kMaxRetryPauseMs);
    ++attempts;
    if (error == EAGAIN) {
        // A full socket: go on as soon as it takes bytes again.
        pollfd writable{socketFd, POLLOUT, 0};
        poll(&writable, 1, pauseMs);
    } else {
        // The kernel is short of memory: give it time.
        std::this_thread::sleep_for(std::chrono::milliseconds(pauseMs));
    }
    return true;
}

// The status rule: a write that fails because the IDE closed the connection belongs to a normal
// end (0), and every other failed write to 14. The IDE's close reaches this socket as its
// end-of-stream or reset before any write can fail from it, and such a write fails with EPIPE or
// ECONNRESET (the peer reset the connection) unless the reader has already seen the end; other
// failures (a time-out, an unreachable network) leave the IDE holding the connection. So the
// status depends on what the peer did, not on whether the reader or the writer notices first.
void TCPClient::endAfterFailedWrite(int error) {
    LOG(ERROR) << strerror(error) << '\n';
    const bool closedByPeer = peerClosed || error == EPIPE || error == ECONNRESET;
    if (!closedByPeer) {
        exitStatus = 14;
    }
    writeFailed = true;
    // Wakes the reader, which then ends the reading: main shuts the session down.
    shutdown(socketFd, SHUT_RDWR);
}

}  // namespace vexlora
