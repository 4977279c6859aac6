// The IDE's side of a remote connection in end-to-end tests: the Unix-domain socket over which
// it passes a descriptor, and a debug server that speaks over a socket pair.
#pragma once

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "DebugSessionTest.h"

namespace vexlora {

// The IDE's side of descriptor passing: a Unix-domain socket that accepts one connection and
// hands it to `serve`, then closes it.
class DescriptorPeer {
public:
    DescriptorPeer(const std::string& socket_path, std::function<void(int)> serve)
        : path(socket_path) {
        listening = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        path.copy(address.sun_path, sizeof(address.sun_path) - 1);
        EXPECT_EQ(bind(listening, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
        EXPECT_EQ(listen(listening, 1), 0);
        server = std::thread([this, serve] {
            const int connection = accept(listening, nullptr, nullptr);
            if (connection >= 0) {
                serve(connection);
                close(connection);
            }
        });
    }
    ~DescriptorPeer() {
        shutdown(listening, SHUT_RDWR);
        server.join();
        close(listening);
        unlink(path.c_str());
    }

    // Sends one byte of data with the descriptors, if any, in one control message.
    static void Send(int connection, const std::vector<int>& fds) {
        char byte = 'x';
        iovec data{&byte, 1};
        msghdr message{};
        message.msg_iov = &data;
        message.msg_iovlen = 1;
        const size_t fdBytes = fds.size() * sizeof(int);
        std::vector<cmsghdr> control(CMSG_SPACE(fdBytes) / sizeof(cmsghdr) + 1);
        if (!fds.empty()) {
            message.msg_control = control.data();
            message.msg_controllen = CMSG_SPACE(fdBytes);
            cmsghdr* header = CMSG_FIRSTHDR(&message);
            header->cmsg_level = SOL_SOCKET;
            header->cmsg_type = SCM_RIGHTS;
            header->cmsg_len = CMSG_LEN(fdBytes);
            std::memcpy(CMSG_DATA(header), fds.data(), fdBytes);
        }
        EXPECT_EQ(sendmsg(connection, &message, 0), 1);
    }

private:
    std::string path;
    int listening = -1;
    std::thread server;
};

// A debug server that speaks over one end of a socket pair; the other end is what the IDE
// passes to Palindor.
struct DebugServerConnection {
    DebugServerConnection() {
        EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
        server = std::make_unique<ChildProcess>(
            std::vector<std::string>{PALINDOR_LLDB_SERVER, "gdbserver", "--fd",
                                     std::to_string(ends[1])},
            "", ends[1]);
        close(ends[1]);
    }
    ~DebugServerConnection() { close(ends[0]); }

    int ends[2] = {-1, -1};
    std::unique_ptr<ChildProcess> server;
};

}  // namespace vexlora
