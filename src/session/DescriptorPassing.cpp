#include "DescriptorPassing.h"

#include <cerrno>
#include <cstddef>
#include <cstring>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <glog/logging.h>

#include "StringBuilder.h"

namespace vexlora {

namespace {

constexpr int kMaxReceiveCalls = 11;
constexpr size_t kDataBufferSize = 4096;
// Room for exactly one control message carrying one descriptor.
constexpr size_t kControlSize = CMSG_SPACE(sizeof(int));

int receive_fd(int socket_fd, std::string& error) {
    if (socket_fd <= 0) {
        return -1;
    }
    char data[kDataBufferSize];
    alignas(cmsghdr) unsigned char control[kControlSize];
    for (int call = 1;; ++call) {
        iovec dataVector{data, sizeof(data)};
        msghdr message{};
        message.msg_iov = &dataVector;
        message.msg_iovlen = 1;
        message.msg_control = control;
        message.msg_controllen = sizeof(control);
        const ssize_t received = recvmsg(socket_fd, &message, 0);
        if (received < 0) {
            LOG(ERROR) << "Error from recvmsg.\n";
            if (call == kMaxReceiveCalls) {
                error = "More than 10 errors, giving up.";
                return -1;
            }
            continue;
        }
        if (received == 0) {
            error = StringBuilder() << "Source fd " << socket_fd << " closed connection";
            return -1;
        }
        const size_t controlLength = message.msg_controllen;
        if (controlLength != kControlSize) {
            error = StringBuilder() << "Source fd " << socket_fd
                                    << ": unexpected message size: " << controlLength;
            return -1;
        }
        int descriptor = -1;
        std::memcpy(&descriptor, control + CMSG_LEN(0), sizeof(descriptor));
        return descriptor;
    }
}

}  // namespace

int receive_passed_descriptor(const std::string& socket_path, std::string& error) {
    const int socket_fd = socket(AF_UNIX, SOCK_STREAM, 0);
    if (socket_fd < 0) {
        error = std::string("Couldn't open a unix domain socket: ") + std::strerror(errno);
        return -1;
    }
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    int connected = -1;
    int connectErrno = ENAMETOOLONG;
    // The path must fit sun_path together with its terminating NUL.
    if (socket_path.size() < sizeof(address.sun_path)) {
        std::memcpy(address.sun_path, socket_path.c_str(), socket_path.size() + 1);
        const socklen_t length =
            static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + socket_path.size());
        connected = connect(socket_fd, reinterpret_cast<const sockaddr*>(&address), length);
        connectErrno = errno;
    }
    if (connected != 0) {
        error = "Couldn't connect to unix service: '" + socket_path +
                "': " + std::strerror(connectErrno);
        close(socket_fd);
        return -1;
    }
    const int descriptor = receive_fd(socket_fd, error);
    close(socket_fd);
    return descriptor;
}

}  // namespace vexlora
