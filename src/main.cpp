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

void glog_shutdown() {
    google::ShutdownGoogleLogging();
}

// Connects to the IDE, greets it and serves its requests until the read loop ends.
int serve(vexlora::DebugSessionInterface& session, int port) {
    vexlora::TCPClient client;
    int status = client.connect(port);
    if (status != 0) return status;

    auto responder = std::make_unique<vexlora::ProtobufResponder>(
        [&client](const iovec* frames, int count) { return client.sendFrames(frames, count); });
    std::unique_ptr<vexlora::MessageHandler> handler =
        vexlora::createProtobufMessageHandler(responder.get(), &session);
    client.messageCallback = [&handler](const void* data, int size) {
        return handler->HandleMessage(data, static_cast<unsigned long>(size));
    };

    status = session.Initialize(responder.get());
    if (status == 0) {
        status = client.run();
        // The handler goes before Terminate: destroying it joins the request worker and drops
        // the requests still queued, so no request can reach the session's queues or its
        // delegate once Terminate has taken them down.
        handler.reset();
        session.Terminate();
    }
    // The responder outlives every thread that can send: the request worker is joined above,
    // the session's workers by Terminate (or never given the responder).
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
    return serve(*session, std::atoi(argv[1]));
}
