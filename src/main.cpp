#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <memory>
#include <mutex>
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

// How long the shut-down may take before the session's own teardown, once the read loop ended.
constexpr auto kShutdownGracePeriod = std::chrono::seconds(3);

// Bounds the shut-down. An operation blocked inside LLDB that nothing could interrupt would hold
// the process for ever, and with it the programs it debugs: when the steps before the session's
// own teardown have not ended within the grace period, the launched programs are killed and the
// process ends with the status it would have ended with anyway.
class ShutdownDeadline {
public:
    ShutdownDeadline(vexlora::DebugSessionInterface& session, int status)
        : watcher([this, &session, status] { Watch(session, status); }) {}
    ~ShutdownDeadline() {
        {
            std::lock_guard<std::mutex> lock(mutex);
            met = true;
        }
        condition.notify_all();
        watcher.join();
    }
    ShutdownDeadline(const ShutdownDeadline&) = delete;
    ShutdownDeadline& operator=(const ShutdownDeadline&) = delete;

private:
    void Watch(vexlora::DebugSessionInterface& session, int status) {
        std::unique_lock<std::mutex> lock(mutex);
        if (condition.wait_for(lock, kShutdownGracePeriod, [this] { return met; })) {
            return;
        }
        LOG(ERROR) << "The shut-down did not end within " << kShutdownGracePeriod.count()
                   << " s; ending the process";
        session.AbandonPrograms();
        google::FlushLogFiles(google::GLOG_INFO);
        // Held lock: the main thread cannot go on into the session's teardown meanwhile.
        _exit(status);
    }

    std::mutex mutex;
    std::condition_variable condition;
    bool met = false;
    std::thread watcher;  // last: starts once the members it uses exist
};

// Connects to the IDE, greets it and serves its requests until the read loop ends.
int Serve(vexlora::DebugSessionInterface& session, int port) {
    vexlora::TCPClient client;
    int status = client.connect(port);
    if (status != 0) return status;

    auto responder = std::make_unique<vexlora::ProtobufResponder>(
        [&client](const iovec* frames, int count) { return client.sendFrames(frames, count); });
    std::unique_ptr<vexlora::ProtobufHandler> handler =
        vexlora::createProtobufMessageHandler(responder.get(), &session);
    client.messageCallback = [&handler](const void* data, int size) {
        return handler->HandleMessage(data, static_cast<unsigned long>(size));
    };

    status = session.Initialize(responder.get());
    if (status == 0) {
        status = client.run();
        ShutdownDeadline deadline(session, status);
        // No request may run while Terminate takes the session's queues and its delegate down:
        // the queued ones are dropped, the one in hand is interrupted and waited for.
        handler->EndRequests();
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
