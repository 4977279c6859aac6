#include "TCPClient.h"

#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

#include <glog/logging.h>

namespace vexlora {

namespace {
constexpr size_t kReceiveStep = 4096;
constexpr size_t kLengthFieldSize = sizeof(int32_t);
const char kHost[] = "localhost";
} // namespace

TCPClient::~TCPClient() {
    waitForFinish();
    if (socketFd > 0) {
        close(socketFd);
    }
}

int TCPClient::connect(int port) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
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

    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) < 0) {
        const int error = errno;
        LOG(ERROR) << "ERROR connecting " << error << " " << strerror(error) << '\n';
        close(fd);
        return 13;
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
    if (receiveBuffer.size() < kLengthFieldSize) {
        return true;
    }
    if (pendingFrameSize == 0 && !takeFrameLength()) {
        return false;
    }
    while (pendingFrameSize + kLengthFieldSize <= receiveBuffer.size()) {
        if (!messageCallback(receiveBuffer.data() + kLengthFieldSize, static_cast<int>(pendingFrameSize))) {
            return false;
        }
        receiveBuffer.erase(receiveBuffer.begin(),
                            receiveBuffer.begin() + static_cast<std::ptrdiff_t>(pendingFrameSize + kLengthFieldSize));
        if (receiveBuffer.size() >= kLengthFieldSize) {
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
    std::memcpy(&length, receiveBuffer.data(), kLengthFieldSize);
    if (length < 0) {
        LOG(ERROR) << "Invalid frame length " << length << '\n';
        return false;
    }
    pendingFrameSize = static_cast<size_t>(length);
    return true;
}

int TCPClient::send(const void* data, unsigned long size) {
    if (writeFailed) {
        return -1;
    }
    const char* next = static_cast<const char*>(data);
    unsigned long remaining = size;
    // A write can be cut short or interrupted by a signal; the frame must reach the stream whole.
    while (remaining > 0) {
        const ssize_t written = ::send(socketFd, next, remaining, 0);
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            endAfterFailedWrite(written < 0 ? errno : EIO);
            return -1;
        }
        next += written;
        remaining -= static_cast<unsigned long>(written);
    }
    return 0;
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

} // namespace vexlora
