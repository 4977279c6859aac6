#include "QueueProcessor.h"

#include <cstring>
#include <utility>

#include <glog/logging.h>

namespace vexlora {

namespace {
// Room for deep call chains (message parsing, LLDB calls) beyond the default secondary stack.
constexpr size_t kWorkerStackSize = 8 * 1024 * 1024;
}  // namespace

QueueProcessor::QueueProcessor() {
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstacksize(&attributes, kWorkerStackSize);
    const int error = pthread_create(&worker, &attributes, &QueueProcessor::pthread_run, this);
    pthread_attr_destroy(&attributes);
    // Without its worker the queue would silently never run a job.
    LOG_IF(FATAL, error != 0) << "Cannot start a work queue thread: " << strerror(error);
}

QueueProcessor::~QueueProcessor() {
    {
        std::lock_guard<std::mutex> lock(queueMutex);
        stopping = true;
        queueCondition.notify_all();
    }
    pthread_join(worker, nullptr);
}

void QueueProcessor::submit(std::function<void()>&& task) {
    std::lock_guard<std::mutex> lock(queueMutex);
    if (stopping) {
        return;
    }
    enqueue(std::move(task));
}

void QueueProcessor::enqueue(std::function<void()>&& task) {
    const bool wasEmpty = tasks.empty();
    tasks.push(std::move(task));
    // The one waiter empties the queue before it waits again, so only this transition needs a wake.
    if (wasEmpty) {
        queueCondition.notify_all();
    }
}

void QueueProcessor::runHereOrSubmit(std::function<void()>&& task) {
    std::unique_lock<std::mutex> lock(queueMutex);
    if (stopping) {
        return;
    }
    if (running || !tasks.empty()) {
        enqueue(std::move(task));
        return;
    }
    runJob(lock, task);
}

void QueueProcessor::runJob(std::unique_lock<std::mutex>& lock, std::function<void()>& task) {
    running = true;
    lock.unlock();
    task();
    // The job's captures go before the queue reports itself idle.
    task = nullptr;
    lock.lock();
    running = false;
    // The worker waits while a job runs on another thread; the jobs submitted meanwhile are its.
    if (tasks.empty()) {
        idleCondition.notify_all();
    } else {
        queueCondition.notify_all();
    }
}

void QueueProcessor::submit(const std::function<void()>& task) {
    submit(std::function<void()>(task));
}

bool QueueProcessor::stop() {
    std::lock_guard<std::mutex> lock(queueMutex);
    stopping = true;
    tasks = {};
    queueCondition.notify_all();
    idleCondition.notify_all();
    return running;
}

void QueueProcessor::waitUntilIdle() {
    std::unique_lock<std::mutex> lock(queueMutex);
    idleCondition.wait(lock, [this] { return !running && tasks.empty(); });
}

void QueueProcessor::run() {
    std::unique_lock<std::mutex> lock(queueMutex);
    for (;;) {
        while (tasks.empty() || running) {
            if (stopping) {
                return;
            }
            queueCondition.wait(lock);
        }
        if (stopping) {
            return;
        }
        std::function<void()> task = std::move(tasks.front());
        tasks.pop();
        runJob(lock, task);
    }
}

void* QueueProcessor::pthread_run(void* queue) {
    static_cast<QueueProcessor*>(queue)->run();
    return nullptr;
}

}  // namespace vexlora
