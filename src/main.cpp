#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <memory>
#include <thread>

#include <glog/logging.h>

#include "DebugSessionInterface.h"
#include "MessageHandler.h"
#include "NullLogger.h"
#include "ProtobufHandler.h"
#include "ProtobufResponder.h"
#include "TCPClient.h"
#include "Version.h"

// Gives a native debugger eleven seconds to attach before anything else happens.
void dbgWaitForDebuggerAttach() {
    for (int seconds_left = 10; seconds_left >= 0; --seconds_left) {
        std::cout << "[DEBUG MODE] Palindor is waiting for debugger attach (" << seconds_left
                  << " s left)" << std::endl;
        std::this_thread::sleep_for(std::chrono::seconds(1));
    }
}

namespace {

void glog_shutdown() { google::ShutdownGoogleLogging(); }

// How long the end of the process may take once the read loop has ended.
constexpr auto kShutdownGracePeriod = std::chrono::seconds(3);

// Bounds the end of the process. An LLDB call that nothing can interrupt (a request in hand, a
// halt that a debug server never answers) would hold the process for ever, and with it the
// programs it debugs. Started when the session ends and never stopped: when the process has not
// ended within the grace period, whatever runs then (the requests' end, the session's teardown,
// LLDB's termination, the handlers that run at exit), the launched programs are killed and the
// process ends with the status it would have ended with anyway. Nothing on this path can block:
// no glog (its lock, its writes), no LLDB and no object that the teardown destroys.
void StartShutdownDeadline(int status) {
    std::thread([status] {
        std::this_thread::sleep_for(kShutdownGracePeriod);
        // A fixed text: nothing is formatted on this path.
        static_assert(kShutdownGracePeriod == std::chrono::seconds(3), "the line names 3 s");
        static const char kLine[] = "The shut-down did not end within 3 s; ending the process\n";
        (void)!write(STDERR_FILENO, kLine, sizeof(kLine) - 1);
        vexlora::kill_launched_programs();
        _exit(status);
    }).detach();
}

// Connects to the IDE, greets it and serves its requests until the read loop ends.
int Serve(vexlora::DebugSessionInterface& session, int port) {
    vexlora::TCPClient client;
    int status = client.connect(port);
    if (status != 0) return status;

    auto responder = std::make_unique<vexlora::ProtobufResponder>(
        [&client](const iovec* frames, int count) { return client.sendFrames(frames, count); },
        [&client](const iovec* frames, int count) { return client.trySendFrames(frames, count); });
    std::unique_ptr<vexlora::ProtobufHandler> handler =
        vexlora::createProtobufMessageHandler(responder.get(), &session);
    client.messageCallback = [&handler](const void* data, int size) {
        return handler->HandleMessage(data, static_cast<unsigned long>(size));
    };

    status = session.Initialize(responder.get());
    if (status == 0) {
        status = client.run();
        StartShutdownDeadline(status);
        // Nothing more reaches the IDE once the session has ended: the connection is shut down, so
        // that a write blocked on an IDE that does not read returns, and the frames not yet
        // written are dropped; a request waiting for the IDE to read is released.
        client.endConnection();
        responder->EndWriting();
        // The request in hand is interrupted before the programs are ended, so that the
        // interruption cannot reach a program that has been detached already; then the programs
        // are ended at once, so that a request that cannot be interrupted does not hold them.
        // No request may run while Terminate takes the session's queues and its delegate down:
        // the queued ones are dropped and the one in hand is waited for.
        handler->StopRequests();
        session.ReleasePrograms();
        handler->WaitForRequestsToEnd();
        session.Terminate();
        handler.reset();
        // The responder outlives every thread that can send: the request worker is idle, the
        // session's workers are joined by Terminate.
        responder.reset();
        return status;
    }
    handler.reset();
    responder.reset();
    return status;
}

}  // namespace

int main(int argc, char** argv) {
    google::InitGoogleLogging(argv[0]);
    for (google::LogSeverity severity :
         {google::GLOG_WARNING, google::GLOG_ERROR, google::GLOG_FATAL})
        google::base::SetLogger(severity, new NullLogger);
    std::atexit(glog_shutdown);

    if (argc <= 1) {
        std::cerr << "Usage: <portnum> | <--version>" << std::endl;
        return -1;
    }
    if (argc >= 3 && std::strcmp(argv[2], "--debug") == 0) dbgWaitForDebuggerAttach();

    std::unique_ptr<vexlora::DebugSessionInterface> session = vexlora::createDebugSessionLLDB();
    if (std::strcmp(argv[1], "--version") == 0) {
        const std::string version_text = session->GetDebuggerVersionString();
        std::cout << vexlora::Version::parse(version_text).to_string() << ' ' << version_text
                  << std::endl;
        return 0;
    }

    // A write to a connection the IDE has closed must fail with an error, not kill the process.
    std::signal(SIGPIPE, SIG_IGN);
    return Serve(*session, std::atoi(argv[1]));
}
