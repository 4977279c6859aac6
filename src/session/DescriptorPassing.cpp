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

// Closes every descriptor that arrived in the message's control data, from `first` on.
void CloseReceivedDescriptors(msghdr& message, size_t first) {
    size_t index = 0;
    for (cmsghdr* header = CMSG_FIRSTHDR(&message); header != nullptr;
         header = CMSG_NXTHDR(&message, header)) {
        if (header->cmsg_level != SOL_SOCKET || header->cmsg_type != SCM_RIGHTS ||
            header->cmsg_len < CMSG_LEN(0)) {
            continue;
        }
        const size_t count = (header->cmsg_len - CMSG_LEN(0)) / sizeof(int);
        for (size_t slot = 0; slot < count; ++slot, ++index) {
            if (index >= first) {
                int descriptor = -1;
                std::memcpy(&descriptor, CMSG_DATA(header) + slot * sizeof(int),
                            sizeof(descriptor));
                close(descriptor);
            }
        }
    }
}

// Descriptor 0 is as good as any other: LLDB takes over standard input and may close it, and the
// lowest free number then goes to the next socket or received descriptor.
int receive_fd(int socket_fd, std::string& error) {
    if (socket_fd < 0) {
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
        // The received descriptor is close-on-exec from the start: no program that LLDB starts
        // meanwhile may inherit it.
        const ssize_t received = recvmsg(socket_fd, &message, MSG_CMSG_CLOEXEC);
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
        const cmsghdr* header = CMSG_FIRSTHDR(&message);
        if (controlLength != kControlSize || header->cmsg_level != SOL_SOCKET ||
            header->cmsg_type != SCM_RIGHTS) {
            // Whatever a malformed message carried must not stay open in this process.
            CloseReceivedDescriptors(message, 0);
            error = StringBuilder()
                    << "Source fd " << socket_fd << ": unexpected message size: " << controlLength;
            return -1;
        }
        int descriptor = -1;
        std::memcpy(&descriptor, control + CMSG_LEN(0), sizeof(descriptor));
        // Only the first descriptor is used; further ones that fitted are closed.
        CloseReceivedDescriptors(message, 1);
        return descriptor;
    }
}

}  // namespace

int receive_passed_descriptor(const std::string& socket_path, std::string& error) {
    // Close-on-exec, as every descriptor of this process.
    const int socket_fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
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
