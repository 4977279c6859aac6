#include "TCPClient.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <glog/logging.h>
#include <gtest/gtest.h>

#include "FrontendTestSupport.h"

namespace vexlora {
namespace {

using Bytes = std::vector<char>;

// Copies the length in the machine's own byte order; on a little-endian machine 2 becomes 02 00 00
// 00. Negative values are accepted too, so that bad headers can be built.
Bytes lengthField(int32_t length) {
    Bytes field(sizeof(length));
    std::memcpy(field.data(), &length, sizeof(length));
    return field;
}

// The length counts the payload alone, not its own four bytes: abc gives seven bytes that start
// with the length 3, and an empty payload gives just the four length bytes.
Bytes frame(const std::string& payload) {
    const int32_t length = static_cast<int32_t>(payload.size());
    Bytes bytes(sizeof(length) + payload.size());
    std::memcpy(bytes.data(), &length, sizeof(length));
    std::copy(payload.begin(), payload.end(), bytes.begin() + sizeof(length));
    return bytes;
}

Bytes concat(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& part : parts) {
        all.insert(all.end(), part.begin(), part.end());
    }
    return all;
}

// A payload of distinct-looking bytes, so that a lost or shifted byte shows.
std::string patterned(size_t size) {
    std::string payload(size, '\0');
    for (size_t i = 0; i < size; ++i) {
        // i * 31 alone would repeat every 256 bytes; adding i / 251 breaks that. Byte 0 is 0, byte
        // 1 is 31, and byte 256 is 7936 + 1 cut to eight bits, which is 1.
        payload[i] = static_cast<char>((i * 31 + i / 251) & 0xFF);
    }
    return payload;
}

// Loops because send may take only part of the bytes. MSG_NOSIGNAL turns a write to a closed
// connection into an error instead of SIGPIPE. ASSERT_GT needs a function returning void and
// leaves only this helper, so the calling test goes on after a failure.
void sendAll(int fd, const Bytes& bytes) {
    size_t offset = 0;
    while (offset < bytes.size()) {
        const ssize_t written =
            ::send(fd, bytes.data() + offset, bytes.size() - offset, MSG_NOSIGNAL);
        ASSERT_GT(written, 0) << strerror(errno);
        offset += static_cast<size_t>(written);
    }
}

// Collects bytes until the other side closes or a receive fails; an interrupted receive is
// retried. chunk caps a single receive, so a small value makes a slow reader.
Bytes receiveUntilClosed(int fd, size_t chunk) {
    Bytes received;
    Bytes buffer(chunk);
    for (;;) {
        const ssize_t n = recv(fd, buffer.data(), buffer.size(), 0);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return received;
        }
        received.insert(received.end(), buffer.begin(), buffer.begin() + n);
    }
}

// An IPv4 socket bound to a port on 127.0.0.1 (ephemeral unless given), listening unless told
// otherwise.
class LoopbackSocket {
public:
    explicit LoopbackSocket(bool listening = true, int receiveBufferSize = 0,
                            int requestedPort = 0) {
        fd = socket(AF_INET, SOCK_STREAM, 0);
        if (receiveBufferSize > 0) {
            // Set before listen, because accepted sockets take their receive buffer size from the
            // listener.
            setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receiveBufferSize, sizeof(receiveBufferSize));
        }
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(static_cast<uint16_t>(requestedPort));
        bound = bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
        socklen_t length = sizeof(address);
        // With port 0 the kernel picks the number during bind, so it has to be read back.
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
        port = ntohs(address.sin_port);
        if (listening) {
            // The kernel completes connections into this backlog, so a test can connect first and
            // accept afterwards on the same thread.
            listen(fd, 4);
        }
    }
    ~LoopbackSocket() { close(fd); }

    int accept() const { return ::accept(fd, nullptr, nullptr); }

    int fd;
    int port;
    // False when, for example, the requested port is taken; a test that asks for a fixed port has
    // to check it.
    bool bound;
};

// Collects the ERROR lines that glog emits while it exists.
class ErrorLog : public google::LogSink {
public:
    // From here on glog calls send on whichever thread logs, hence the mutex around lines.
    ErrorLog() { google::AddLogSink(this); }
    ~ErrorLog() override { google::RemoveLogSink(this); }

    void send(google::LogSeverity severity, const char*, const char*, int,
              const google::LogMessageTime&, const char* message, size_t length) override {
        if (severity == google::GLOG_ERROR) {
            std::lock_guard<std::mutex> lock(mutex);
            lines.emplace_back(message, length);
        }
    }

    std::vector<std::string> errors() {
        std::lock_guard<std::mutex> lock(mutex);
        // The copy is made under the lock, so the caller can look through it while more lines
        // arrive.
        return lines;
    }

private:
    std::mutex mutex;
    std::vector<std::string> lines;
};

// Interrupts blocking calls with a no-op SIGUSR1 handler installed without SA_RESTART.
class InterruptingSignal {
public:
    InterruptingSignal() {
        struct sigaction action {};
        // A signal handler may do very little; incrementing a lock-free atomic is allowed.
        action.sa_handler = [](int) { ++handled; };
        sigemptyset(&action.sa_mask);
        sigaction(SIGUSR1, &action, &previous);
    }
    ~InterruptingSignal() { sigaction(SIGUSR1, &previous, nullptr); }

    // Signals `target` over and over until `done` is set.
    static void pester(pthread_t target, const std::atomic<bool>& done) {
        while (!done) {
            // The target must not be joined yet, because its pthread_t has to stay valid; callers
            // join it after this loop has ended.
            pthread_kill(target, SIGUSR1);
            std::this_thread::yield();
        }
    }

    // Waits until the handler has run `count` more times or `done` is set.
    static void awaitHandled(int count, const std::atomic<bool>& done) {
        // handled is not reset between tests, so the goal is relative to the current count.
        // Checking done ends the wait when the signalled thread has finished and no more signals
        // come.
        const int target = handled + count;
        while (handled < target && !done) {
            std::this_thread::yield();
        }
    }

    static inline std::atomic<int> handled{0};

private:
    struct sigaction previous {};
};

struct Delivery {
    int size;
    std::string payload;
};

// A client connected to a peer socket that the test drives; the callback records every frame.
struct LoopbackConnection {
    LoopbackConnection() {
        connected = client.connect(listener.port);
        peer = listener.accept();
        // The callback captures this, so the connection must stay where it was built.
        client.messageCallback = [this](const void* data, int size) {
            deliveries.push_back({size, std::string(static_cast<const char*>(data), size)});
            // With refuseAfter = 1 the first delivery makes the size 1, 1 < 1 is false, and the
            // callback refuses the frame. A negative value accepts everything.
            return refuseAfter < 0 || static_cast<int>(deliveries.size()) < refuseAfter;
        };
    }
    ~LoopbackConnection() { closePeer(); }

    void closePeer() {
        if (peer >= 0) {
            close(peer);
            // Marks the peer as closed, so the destructor does not close a descriptor number that
            // may be in use again.
            peer = -1;
        }
    }

    LoopbackSocket listener;
    TCPClient client;
    int connected;
    int peer = -1;
    int refuseAfter = -1;              // the delivery that the callback refuses, counted from 1
    std::vector<Delivery> deliveries;  // filled on the thread that reads
};

// The client's own end of the connection to `peerPort`, found among the open descriptors.
int clientSocketTo(int peerPort) {
    for (int fd = 0; fd < 1024; ++fd) {
        sockaddr_in address{};
        socklen_t length = sizeof(address);
        if (getpeername(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0 &&
            address.sin_family == AF_INET && ntohs(address.sin_port) == peerPort) {
            return fd;
        }
    }
    return -1;
}

class TCPClientTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal failure in SetUp keeps the test body from running on a missing connection.
        ASSERT_EQ(connection.connected, 0);
        ASSERT_GE(connection.peer, 0);
    }

    LoopbackConnection connection;
    TCPClient& client = connection.client;
    // A reference, so it reads -1 after closePeer.
    const int& peer = connection.peer;
    std::vector<Delivery>& deliveries = connection.deliveries;
};

TEST_F(TCPClientTest, DeliversAFrameThatArrivesInOnePiece) {
    sendAll(peer, {0x02, 0x00, 0x00, 0x00, 0x22, 0x00});
    EXPECT_TRUE(client.read());
    ASSERT_EQ(deliveries.size(), 1u);
    EXPECT_EQ(deliveries[0].size, 2);
    // The explicit length keeps the zero byte, at which a plain C string would end.
    EXPECT_EQ(deliveries[0].payload, std::string("\x22\x00", 2));
}

TEST_F(TCPClientTest, DeliversEveryWholeFrameOfOneReceiveInOrder) {
    sendAll(peer, concat({frame("first"), frame(""), frame(""), frame("second"), frame("x")}));
    // The five frames take 32 bytes together, and a single read has to deliver them all, the empty
    // ones included.
    EXPECT_TRUE(client.read());
    ASSERT_EQ(deliveries.size(), 5u);
    const std::string expected[] = {"first", "", "", "second", "x"};
    for (size_t i = 0; i < deliveries.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(deliveries[i].payload, expected[i]);
        EXPECT_EQ(deliveries[i].size, static_cast<int>(expected[i].size()));
    }
}

TEST_F(TCPClientTest, AssemblesFramesArrivingByteByByte) {
    const Bytes stream = concat({frame("abc"), frame(""), frame("de")});
    // Stream offsets at which a frame is complete: 4 + 3 = 7, then 4 more for the empty frame,
    // then 4 + 2 more.
    const size_t frameEnds[] = {7, 11, 17};
    size_t delivered = 0;
    for (size_t i = 0; i < stream.size(); ++i) {
        SCOPED_TRACE(i);
        sendAll(peer, {stream[i]});
        ASSERT_TRUE(client.read());
        // A frame is due exactly on its last byte: after i = 6 seven bytes are in, and abc must be
        // there, but not one byte earlier.
        if (delivered < 3 && i + 1 == frameEnds[delivered]) {
            ++delivered;
        }
        ASSERT_EQ(deliveries.size(), delivered);
    }
    ASSERT_EQ(deliveries.size(), 3u);
    EXPECT_EQ(deliveries[0].payload, "abc");
    EXPECT_EQ(deliveries[1].size, 0);
    EXPECT_EQ(deliveries[2].payload, "de");
}

TEST_F(TCPClientTest, WaitsForTheBytesOfAHugeAnnouncedFrame) {
    // Announces 2147483647 bytes and sends ten. The first read succeeds without a delivery; once
    // the peer has closed, the next one returns false and the partial payload is not delivered.
    sendAll(peer, concat({lengthField(INT32_MAX), Bytes(10, 'p')}));
    EXPECT_TRUE(client.read());
    connection.closePeer();
    EXPECT_FALSE(client.read());
    EXPECT_TRUE(deliveries.empty());
}

TEST(TCPClientFramingTest, NegativeLengthEndsTheReading) {
    struct Case {
        const char* name;
        Bytes stream;
        size_t deliveredBefore;
    };
    // In both streams a proper frame follows the negative length, and it must not be delivered.
    const Case cases[] = {
        {"first length field", concat({lengthField(-1), frame("never")}), 0},
        {"length after a frame", concat({frame("a"), lengthField(INT32_MIN), frame("never")}), 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LoopbackConnection connection;
        ASSERT_EQ(connection.connected, 0);
        sendAll(connection.peer, c.stream);
        // Created once the connection is up, so only errors logged from then on are counted.
        ErrorLog log;
        EXPECT_FALSE(connection.client.read());
        EXPECT_EQ(connection.deliveries.size(), c.deliveredBefore);
        EXPECT_EQ(log.errors().size(), 1u);
    }
}

TEST_F(TCPClientTest, RefusedFrameEndsTheRunAndLeavesTheRestUnread) {
    connection.refuseAfter = 1;
    sendAll(peer, concat({frame("refused"), frame("unread")}));
    // A refusal by the callback is a normal end with status 0, even though another whole frame
    // follows.
    EXPECT_EQ(client.run(), 0);
    ASSERT_EQ(deliveries.size(), 1u);
    EXPECT_EQ(deliveries[0].payload, "refused");
}

TEST_F(TCPClientTest, PeerClosingEndsTheRun) {
    sendAll(peer, frame("last"));
    connection.closePeer();
    // The frame sent before the close is delivered first; then the end of the stream ends the run.
    EXPECT_EQ(client.run(), 0);
    ASSERT_EQ(deliveries.size(), 1u);
    EXPECT_EQ(deliveries[0].payload, "last");
}

TEST_F(TCPClientTest, AssemblesAFrameOfSeveralMebibytes) {
    const std::string large = patterned(6 * 1024 * 1024 + 123);
    // The first payload has 6291579 bytes, so writing it on this thread could fill the socket
    // buffers and block before run starts to read.
    std::thread writer([&] {
        sendAll(peer, concat({frame(large), frame("after")}));
        connection.closePeer();
    });
    EXPECT_EQ(client.run(), 0);
    writer.join();
    ASSERT_EQ(deliveries.size(), 2u);
    EXPECT_EQ(deliveries[0].size, static_cast<int>(large.size()));
    // Compared inside EXPECT_TRUE, so that a failure does not print megabytes.
    EXPECT_TRUE(deliveries[0].payload == large);
    EXPECT_EQ(deliveries[1].payload, "after");
}

TEST_F(TCPClientTest, InterruptedReceivesLoseNothing) {
    InterruptingSignal interrupting;
    std::atomic<bool> done{false};
    std::thread reader([&] {
        while (client.read()) {
        }
        done = true;
    });
    std::thread pesterer(InterruptingSignal::pester, reader.native_handle(), std::cref(done));
    // Between pieces the reader waits in its receive, where the signals interrupt it.
    const Bytes stream = concat({frame("interrupted"), frame(patterned(30000))});
    // The stream has 30019 bytes and goes out in 31 pieces, the last one of 109 bytes. The first
    // piece already spans both frames, as the first frame ends after 15.
    for (size_t offset = 0; offset < stream.size(); offset += 997) {
        sendAll(peer, Bytes(stream.begin() + offset,
                            stream.begin() + std::min(stream.size(), offset + 997)));
        InterruptingSignal::awaitHandled(5, done);
    }
    connection.closePeer();
    // The pesterer is joined first, because it uses the reader's thread handle, which a join would
    // invalidate.
    pesterer.join();
    reader.join();
    ASSERT_EQ(deliveries.size(), 2u);
    EXPECT_EQ(deliveries[0].payload, "interrupted");
    EXPECT_TRUE(deliveries[1].payload == patterned(30000));
}

TEST_F(TCPClientTest, SendWritesTheWholeFrame) {
    const Bytes sent = frame(std::string("\x01\x02\x00\x03", 4));
    EXPECT_EQ(client.send(sent.data(), sent.size()), 0);
    Bytes received(sent.size());
    // MSG_WAITALL waits for the full count, so a frame that arrives in parts is still compared
    // whole.
    ASSERT_EQ(recv(peer, received.data(), received.size(), MSG_WAITALL),
              static_cast<ssize_t>(sent.size()));
    EXPECT_EQ(received, sent);
}

// A connection whose peer has a small receive buffer and reads in small pieces, so that writes
// to it block and are cut short.
class SlowReader {
public:
    explicit SlowReader(size_t readSize) : listener(true, 4096) {
        client = std::make_unique<TCPClient>();
        EXPECT_EQ(client->connect(listener.port), 0);
        peer = listener.accept();
        EXPECT_GE(peer, 0);
        reader = std::thread([this, readSize] { received = receiveUntilClosed(peer, readSize); });
    }
    // Closes the connection and returns every byte the peer read.
    Bytes finish() {
        client.reset();  // closes the socket, which ends the reader
        reader.join();
        close(peer);
        return received;
    }

    LoopbackSocket listener;
    std::unique_ptr<TCPClient> client;

private:
    int peer = -1;
    Bytes received;
    std::thread reader;
};

TEST(TCPClientSendTest, CompletesShortAndInterruptedWritesToASlowReader) {
    // Small reads keep the sender blocked, so the signals cut its writes short or interrupt them
    // before any byte is written.
    SlowReader connection(512);
    const Bytes sent = frame(patterned(16 * 1024 * 1024));
    {
        InterruptingSignal interrupting;
        std::atomic<bool> done{false};
        std::thread sender([&] {
            EXPECT_EQ(connection.client->send(sent.data(), sent.size()), 0);
            done = true;
        });
        InterruptingSignal::pester(sender.native_handle(), done);
        sender.join();
    }
    const Bytes received = connection.finish();
    ASSERT_EQ(received.size(), sent.size());
    EXPECT_TRUE(received == sent);
}

TEST(TCPClientSendTest, ManyFramesInOneCallArriveWholeAndInOrder) {
    // Small reads cut the writes short, also in the middle of a frame.
    SlowReader connection(700);
    // More frames than one system call takes, of sizes from empty payloads to several pages.
    std::vector<Bytes> frames;
    for (size_t i = 0; i < 3 * IOV_MAX; ++i) frames.push_back(frame(patterned((i * 97) % 9000)));
    std::vector<iovec> pieces;
    Bytes sent;
    for (Bytes& each : frames) {
        pieces.push_back({each.data(), each.size()});
        sent.insert(sent.end(), each.begin(), each.end());
    }
    pieces.insert(pieces.begin() + 5, iovec{nullptr, 0});
    EXPECT_EQ(connection.client->sendFrames(pieces.data(), static_cast<int>(pieces.size())), 0);
    const Bytes received = connection.finish();
    ASSERT_EQ(received.size(), sent.size());
    EXPECT_TRUE(received == sent);
}

// A full socket that does not block (EAGAIN) is a transient failure: the write waits for room
// and goes on, and the frame arrives whole.
TEST(TCPClientSendTest, RetriesWritesThatWouldBlock) {
    SlowReader connection(4096);
    const int own = clientSocketTo(connection.listener.port);
    ASSERT_GE(own, 0);
    ASSERT_EQ(fcntl(own, F_SETFL, fcntl(own, F_GETFL) | O_NONBLOCK), 0);
    const Bytes sent = frame(patterned(4 * 1024 * 1024));
    EXPECT_EQ(connection.client->send(sent.data(), sent.size()), 0);
    const Bytes received = connection.finish();
    ASSERT_EQ(received.size(), sent.size());
    EXPECT_TRUE(received == sent);
}

// Once the session has ended, a write blocked on an IDE that does not read returns at once, and
// neither it nor a later write counts as a failure of the connection.
// A write that must not wait takes what the socket holds and returns; a waiting write of the
// rest completes the stream exactly. Once the connection has ended, frames count as taken.
TEST(TCPClientSendTest, AWriteWithoutWaitingTakesWhatTheSocketHoldsAndTheRestFollows) {
    SlowReader connection(4096);
    const Bytes sent = frame(patterned(16 * 1024 * 1024));
    iovec whole{const_cast<char*>(sent.data()), sent.size()};
    const size_t taken = connection.client->trySendFrames(&whole, 1);
    EXPECT_GT(taken, 0u);
    ASSERT_LT(taken, sent.size());
    iovec rest{const_cast<char*>(sent.data()) + taken, sent.size() - taken};
    EXPECT_EQ(connection.client->sendFrames(&rest, 1), 0);
    connection.client->endConnection();
    EXPECT_EQ(connection.client->trySendFrames(&whole, 1), sent.size());
    const Bytes received = connection.finish();
    ASSERT_EQ(received.size(), sent.size());
    EXPECT_TRUE(received == sent);
}

TEST(TCPClientSendTest, EndingTheConnectionReleasesABlockedWriteQuietly) {
    ErrorLog log;
    LoopbackConnection connection;
    ASSERT_EQ(connection.connected, 0);
    const Bytes sent = frame(patterned(16 * 1024 * 1024));
    std::atomic<bool> returned{false};
    std::thread writer([&] {
        EXPECT_EQ(connection.client.send(sent.data(), sent.size()), -1);
        returned = true;
    });
    EXPECT_FALSE(WaitUntil([&] { return returned.load(); }, std::chrono::milliseconds(100)));
    connection.client.endConnection();
    writer.join();
    EXPECT_EQ(connection.client.send(sent.data(), 4), -1);
    EXPECT_EQ(log.errors(), std::vector<std::string>());
}

// Frames must leave at once, not wait for more bytes to fill a segment.
TEST_F(TCPClientTest, ConnectedSocketSendsWithoutDelay) {
    int clientSocket = -1;
    for (int fd = 0; fd < 4096 && clientSocket < 0; ++fd) {
        sockaddr_in address{};
        socklen_t length = sizeof(address);
        // The accepted peer socket does not match, because its remote port is the client's and not
        // the listener's. For descriptors that are not connected sockets getpeername fails, and
        // they are passed over.
        if (getpeername(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0 &&
            address.sin_family == AF_INET && ntohs(address.sin_port) == connection.listener.port) {
            clientSocket = fd;
        }
    }
    ASSERT_GE(clientSocket, 0);
    int noDelay = 0;
    socklen_t size = sizeof(noDelay);
    ASSERT_EQ(getsockopt(clientSocket, IPPROTO_TCP, TCP_NODELAY, &noDelay, &size), 0);
    EXPECT_NE(noDelay, 0);
}

TEST(TCPClientConnectTest, NoListenerGives13AndLogsTheError) {
    // Bound but not listening: the port stays reserved, so a connect to it is refused.
    LoopbackSocket boundOnly(false);
    ErrorLog log;
    TCPClient client;
    EXPECT_EQ(client.connect(boundOnly.port), 13);
    const std::string expected = std::string("ERROR connecting ") + std::to_string(ECONNREFUSED) +
                                 " " + strerror(ECONNREFUSED);
    ASSERT_EQ(log.errors().size(), 1u);
    // rfind with position 0 can match only at the start, so this checks a prefix and the line may
    // go on after it.
    EXPECT_EQ(log.errors()[0].rfind(expected, 0), 0u) << log.errors()[0];
}

// A signal during the connect does not fail it: the listener's full queue drops the first SYN,
// so the connect waits for the retransmission while signals keep interrupting it.
TEST(TCPClientConnectTest, AnInterruptedConnectStillConnects) {
    LoopbackSocket listener(false);
    ASSERT_EQ(listen(listener.fd, 0), 0);
    TCPClient queued;
    ASSERT_EQ(queued.connect(listener.port), 0);

    InterruptingSignal interrupting;
    std::atomic<bool> done{false};
    int status = -1;
    std::thread connecting([&] {
        TCPClient client;
        status = client.connect(listener.port);
        done = true;
    });
    std::thread pesterer(InterruptingSignal::pester, connecting.native_handle(), std::cref(done));
    InterruptingSignal::awaitHandled(20, done);
    const int first = listener.accept();
    connecting.join();
    pesterer.join();
    EXPECT_EQ(status, 0);
    close(first);
}

TEST(TCPClientConnectTest, UsesTheLowSixteenBitsOfThePort) {
    struct Case {
        int requestedPort;  // 0: any free port
        int offset;
    };
    // 0x10000 is 65536 and 0x70000 is seven times that, so adding either leaves the low sixteen
    // bits alone. The third case asks for 70000 itself: 70000 - 65536 = 4464.
    for (const Case& c : {Case{0, 0x10000}, Case{0, 0x70000}, Case{4464, 70000 - 4464}}) {
        LoopbackSocket listener(true, 0, c.requestedPort);
        if (!listener.bound) {
            continue;  // the fixed port is taken on this machine
        }
        const int port = listener.port + c.offset;
        SCOPED_TRACE(port);
        TCPClient client;
        ASSERT_EQ(client.connect(port), 0);
        const int accepted = listener.accept();
        EXPECT_GE(accepted, 0);
        close(accepted);
    }
}

// Writes frames until a write fails; then the reading ends by itself.
void writeUntilFailure(TCPClient& client) {
    const Bytes sent = frame(patterned(64 * 1024));
    // The first writes may still succeed, since the kernel buffers them, so the loop goes on until
    // one fails.
    while (client.send(sent.data(), sent.size()) == 0) {
    }
    EXPECT_EQ(client.send(sent.data(), sent.size()), -1) << "a failed connection accepts frames";
}

enum class PeerClose { Orderly, WithUnreadData, Abortive };

struct PeerCloseCase {
    PeerClose how;
    bool readerNoticesFirst;
};

// However the IDE closes, and whichever of the reader and the writer notices first, its close is
// a normal end: the reading ends and the status is 0.
TEST(TCPClientWriteFailureTest, PeerClosingEndsTheRunWithZeroWhoeverNoticesFirst) {
    // Without this, writing to a closed connection could end the process by SIGPIPE before send
    // can return an error. The setting stays in force after the test.
    signal(SIGPIPE, SIG_IGN);
    for (const PeerCloseCase& closeCase :
         {PeerCloseCase{PeerClose::Orderly, true}, PeerCloseCase{PeerClose::Orderly, false},
          PeerCloseCase{PeerClose::WithUnreadData, true},
          PeerCloseCase{PeerClose::WithUnreadData, false}, PeerCloseCase{PeerClose::Abortive, true},
          PeerCloseCase{PeerClose::Abortive, false}}) {
        SCOPED_TRACE("close " + std::to_string(static_cast<int>(closeCase.how)) +
                     (closeCase.readerNoticesFirst ? ", reader first" : ", writer first"));
        LoopbackConnection connection;
        EXPECT_EQ(connection.connected, 0);
        if (closeCase.how != PeerClose::Orderly) {
            // Closing with received bytes unread resets the connection at once.
            const Bytes unread = frame("unread");
            EXPECT_EQ(connection.client.send(unread.data(), unread.size()), 0);
        }
        if (closeCase.how == PeerClose::Abortive) {
            // Lingering switched on with a time of 0 makes close reset the connection instead of
            // ending it in order.
            const linger abort{1, 0};
            setsockopt(connection.peer, SOL_SOCKET, SO_LINGER, &abort, sizeof(abort));
        }
        connection.closePeer();
        int status = -1;
        if (closeCase.readerNoticesFirst) {
            status = connection.client.run();
            writeUntilFailure(connection.client);
        } else {
            writeUntilFailure(connection.client);
            status = connection.client.run();
        }
        EXPECT_EQ(status, 0);
    }
}

// A write that fails while the IDE still holds the connection (here one that times out because
// the IDE stops reading) ends the reading with status 14.
TEST(TCPClientWriteFailureTest, WriteFailingWhileThePeerHoldsTheConnectionEndsTheRunWith14) {
    signal(SIGPIPE, SIG_IGN);
    ErrorLog log;
    LoopbackConnection connection;
    ASSERT_EQ(connection.connected, 0);
    const int own = clientSocketTo(connection.listener.port);
    ASSERT_GE(own, 0);
    // The limit is 100000 microseconds, a tenth of a second. The peer does not read, so the
    // buffers fill up, and a blocked send then fails with EAGAIN.
    const timeval timeout{0, 100 * 1000};
    ASSERT_EQ(setsockopt(own, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof(timeout)), 0);

    int status = -1;
    // The peer neither sends nor closes, so only the failed write can end this run.
    std::thread reader([&] { status = connection.client.run(); });
    writeUntilFailure(connection.client);
    reader.join();
    EXPECT_EQ(status, 14);
    const std::vector<std::string> errors = log.errors();
    EXPECT_TRUE(std::any_of(errors.begin(), errors.end(), [](const std::string& line) {
        return line.find(strerror(EAGAIN)) != std::string::npos;
    }));
}

}  // namespace
}  // namespace vexlora
