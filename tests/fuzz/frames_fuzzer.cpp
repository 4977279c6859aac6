// Feeds arbitrary bytes to the front end as the IDE's stream: the connection cuts them into
// frames, each frame is parsed as a request and dispatched to a session that does nothing, and
// every answer is built, serialised and framed.
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include <glog/logging.h>
#include <gmock/gmock.h>
#include <google/protobuf/stubs/logging.h>

#include "MockDebugSession.h"
#include "ProtobufHandler.h"
#include "ProtobufResponder.h"
#include "TCPClient.h"
#include "protocol.pb.h"

namespace {

using vexlora::MockDebugSession;
using vexlora::ProtobufHandler;
using vexlora::ProtobufResponder;
using vexlora::TCPClient;

// A loopback listener that the connection under test reaches as "localhost".
class Listener {
public:
    Listener() {
        fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof(address);
        if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
            listen(fd, 16) != 0 ||
            getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
            abort();
        }
        port = ntohs(address.sin_port);
    }
    int fd = -1;
    int port = 0;
};

struct FrontEnd {
    FrontEnd() : responder([](const iovec*, int) { return 0; }), handler(&responder, &session) {}
    ::testing::NiceMock<MockDebugSession> session;
    ProtobufResponder responder;
    ProtobufHandler handler;
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    FLAGS_minloglevel = google::GLOG_FATAL;
    google::protobuf::SetLogHandler(nullptr);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Listener listener;
    static FrontEnd* frontEnd = new FrontEnd;

    TCPClient client;
    if (client.connect(listener.port) != 0) {
        abort();
    }
    const int peer = accept(listener.fd, nullptr, nullptr);
    if (peer < 0) {
        abort();
    }
    // Requests run here, one at a time, rather than on the handler's worker, so that a fault
    // shows in the input that caused it; what the handler does itself it still does.
    client.messageCallback = [](const void* payload, int length) {
        CompositeRequest request;
        if (!request.ParseFromArray(payload, length) || request.has_exit() ||
            request.has_cancel_symbols_download()) {
            return frontEnd->handler.HandleMessage(payload, static_cast<unsigned long>(length));
        }
        frontEnd->handler.HandleRequest(request);
        return true;
    };
    // Inputs are far smaller than the loopback buffer: all of it is sent before reading.
    size_t written = 0;
    while (written < size) {
        const ssize_t sent = send(peer, data + written, size - written, MSG_NOSIGNAL);
        if (sent <= 0) {
            abort();
        }
        written += static_cast<size_t>(sent);
    }
    shutdown(peer, SHUT_WR);
    while (client.read()) {
    }
    // A reset instead of an orderly close leaves no TIME_WAIT behind, so a long run does not use
    // up the loopback's ephemeral ports.
    const linger reset{1, 0};
    setsockopt(peer, SOL_SOCKET, SO_LINGER, &reset, sizeof(reset));
    close(peer);
    return 0;
}
