#pragma once

#include <pthread.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <queue>

namespace vexlora {

// Runs submitted jobs one at a time, oldest first, on a worker thread of its own (or, when it is
// idle, on the submitting thread: runHereOrSubmit).
// Destruction lets the running job finish and discards the jobs still queued; jobs submitted
// once destruction has begun are dropped. Must not be destroyed from its own worker.
class QueueProcessor {
public:
    QueueProcessor();
    ~QueueProcessor();

    QueueProcessor(const QueueProcessor&) = delete;
    QueueProcessor& operator=(const QueueProcessor&) = delete;

    void submit(std::function<void()>&& task);
    void submit(const std::function<void()>& task);
    // Runs the job on the calling thread when no job runs or is queued, which saves waking the
    // worker; otherwise queues it as submit does. Either way it runs after the jobs submitted
    // before it and before those submitted after it, never alongside another. The queue must
    // outlive a job it runs here.
    void runHereOrSubmit(std::function<void()>&& task);

    // Discards the jobs not yet started and drops later ones; the running job goes on. True
    // when a job is running.
    bool stop();
    // Waits until no job runs or is queued.
    void waitUntilIdle();

private:
    void run();
    // Under the lock.
    void enqueue(std::function<void()>&& task);
    // Runs the job with the lock released, marked as running.
    void runJob(std::unique_lock<std::mutex>& lock, std::function<void()>& task);
    static void* pthread_run(void* queue);

    bool stopping = false;
    bool running = false;
    pthread_t worker;
    std::mutex queueMutex;
    std::condition_variable queueCondition;
    std::condition_variable idleCondition;
    std::queue<std::function<void()>> tasks;
};

}  // namespace vexlora
