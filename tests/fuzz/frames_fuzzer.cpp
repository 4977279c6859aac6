// Feeds arbitrary bytes to the front end as the IDE's stream: the connection cuts them into
// frames, each frame is parsed as a request and dispatched on the request worker to a session
// that does nothing, and every answer is built, serialised, framed and written to the connection
// by the real writer, while the IDE reads or pauses (so that requests wait for answer room);
// then the session ends as the process ends it.
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <condition_variable>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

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

// Holds the writer inside the send function while closed, as an IDE that does not read holds a
// write on a full socket.
class Gate {
public:
    explicit Gate(bool open) : isOpen(open) {}
    void pass() {
        std::unique_lock<std::mutex> lock(mutex);
        opened.wait(lock, [this] { return isOpen; });
    }
    bool isPassable() {
        std::lock_guard<std::mutex> lock(mutex);
        return isOpen;
    }
    void open() {
        std::lock_guard<std::mutex> lock(mutex);
        isOpen = true;
        opened.notify_all();
    }

private:
    std::mutex mutex;
    std::condition_variable opened;
    bool isOpen;
};

// Small enough that a few answers reach it, so that requests wait for the IDE to read.
constexpr size_t kFuzzAnswerBound = 512;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // As the process does: a write to a connection whose peer has gone fails, not kills.
    signal(SIGPIPE, SIG_IGN);
    FLAGS_minloglevel = google::GLOG_FATAL;
    google::protobuf::SetLogHandler(nullptr);
    return 0;
}

// The first byte chooses whether the IDE reads its answers while it writes (odd) or only once
// the session has ended (even); the bytes behind it are the IDE's stream.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Every run's connection leaves a TIME_WAIT on the side that closes first; spread over several
    // listeners, a long run does not use up the ephemeral ports towards any one of them.
    static Listener listeners[16];
    static size_t runs = 0;
    Listener& listener = listeners[runs++ % 16];
    static auto* session = new ::testing::NiceMock<MockDebugSession>;
    if (size == 0) {
        return 0;
    }
    const bool readsAnswers = (data[0] & 1) != 0;
    ++data;
    --size;

    TCPClient client;
    if (client.connect(listener.port) != 0) {
        abort();
    }
    const int peer = accept(listener.fd, nullptr, nullptr);
    if (peer < 0) {
        abort();
    }
    std::thread ide([peer] {
        char answers[65536];
        while (recv(peer, answers, sizeof(answers), 0) > 0) {
        }
    });
    Gate reading(readsAnswers);
    ProtobufResponder responder(
        [&](const iovec* frames, int count) {
            reading.pass();
            return client.sendFrames(frames, count);
        },
        // A socket that an IDE does not read takes nothing without waiting.
        [&](const iovec* frames, int count) {
            return reading.isPassable() ? client.trySendFrames(frames, count) : 0;
        },
        kFuzzAnswerBound);
    ProtobufHandler handler(&responder, session);
    client.messageCallback = [&handler](const void* payload, int length) {
        return handler.HandleMessage(payload, static_cast<unsigned long>(length));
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
    // The end as the process has it; the requests of this input are done before the next one.
    client.endConnection();
    reading.open();
    responder.EndWriting();
    handler.StopRequests();
    handler.WaitForRequestsToEnd();
    ide.join();
    close(peer);
    return 0;
}
