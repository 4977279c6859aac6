/*
 * Exercises the queue's ordering, its choice of running thread and its shutdown through observable
 * effects only. Jobs signal the test thread through promises and atomics, and futures are waited
 * on with a time limit, so a job that does not run shows as a failed check. Where a state must
 * hold still, a job blocks on a promise that the test fulfils later, which makes the interleavings
 * deterministic. Shutdown is checked both through destruction and through stop() followed by
 * waitUntilIdle().
 */
#include "QueueProcessor.h"

#include <pthread.h>

#include <atomic>
#include <future>
#include <memory>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "FrontendTestSupport.h"

namespace vexlora {
namespace {

// Submits a job that fulfils the returned future once every job submitted before it has run.
std::future<void> SubmitMarker(QueueProcessor& queue) {
    // std::function needs a copyable callable and std::promise can only be moved, so the job holds
    // it through a shared_ptr. That also keeps the promise alive if the caller gives up waiting.
    auto reached = std::make_shared<std::promise<void>>();
    std::future<void> future = reached->get_future();
    queue.submit([reached] { reached->set_value(); });
    return future;
}

// Half of the producers have their jobs run on their own thread whenever the queue is idle.
TEST(QueueProcessorTest, RunsJobsOfSeveralProducersOneAtATimeInSubmissionOrder) {
    constexpr int kProducers = 4;
    constexpr int kJobsEach = 500;
    std::vector<std::pair<int, int>> ranJobs;  // touched by one job at a time
    std::atomic<int> running{0};
    std::atomic<bool> overlapped{false};
    {
        // Declared after the state its jobs reference, and closed off in its own block, so the
        // queue is gone before the results are read.
        QueueProcessor queue;
        std::vector<std::thread> producers;
        for (int producer = 0; producer < kProducers; ++producer) {
            producers.emplace_back([&, producer] {
                for (int sequence = 0; sequence < kJobsEach; ++sequence) {
                    // The two indices are captured by value because a queued job may run after the
                    // loops have moved on.
                    std::function<void()> job = [&, producer, sequence] {
                        // fetch_add returns the previous count, so anything but 0 means another
                        // job is between its increment and decrement.
                        if (running.fetch_add(1) != 0) {
                            overlapped = true;
                        }
                        ranJobs.emplace_back(producer, sequence);
                        running.fetch_sub(1);
                    };
                    if (producer % 2 == 0) {
                        queue.submit(std::move(job));
                    } else {
                        queue.runHereOrSubmit(std::move(job));
                    }
                }
            });
        }
        for (std::thread& producer : producers) {
            producer.join();
        }
        // With all producers joined, the marker is queued behind all 4 * 500 = 2000 jobs. Without
        // this wait, destroying the queue could discard some of them.
        ASSERT_EQ(SubmitMarker(queue).wait_for(kPatience), std::future_status::ready);
    }
    EXPECT_FALSE(overlapped);
    ASSERT_EQ(ranJobs.size(), static_cast<size_t>(kProducers * kJobsEach));
    // Order is promised per producer, not between them: (0,0), (1,0), (0,1) passes, while (0,1)
    // before (0,0) fails.
    std::vector<int> nextSequence(kProducers, 0);
    for (const auto& [producer, sequence] : ranJobs) {
        EXPECT_EQ(sequence, nextSequence[producer]++) << "producer " << producer;
    }
}

// An idle queue runs the job on the caller; a job submitted meanwhile waits for it and then
// runs on the worker; a job offered while the worker is busy is queued behind.
TEST(QueueProcessorTest, AJobRunsOnTheCallerOnlyWhileTheQueueIsIdle) {
    QueueProcessor queue;
    std::promise<void> releaseHere;
    std::shared_future<void> hereReleased = releaseHere.get_future().share();
    std::promise<void> releaseWorker;
    std::shared_future<void> workerReleased = releaseWorker.get_future().share();
    std::atomic<bool> hereStarted{false};
    std::atomic<bool> hereEnded{false};
    std::atomic<bool> queuedStartedEarly{false};
    std::promise<std::thread::id> hereRanOn;
    std::promise<std::thread::id> queuedRanOn;
    std::promise<std::thread::id> offeredRanOn;
    // The job blocks the thread that offers it, so it needs a thread other than the one that later
    // releases it.
    std::thread caller([&] {
        queue.runHereOrSubmit([&] {
            hereRanOn.set_value(std::this_thread::get_id());
            hereStarted = true;
            hereReleased.wait();
            hereEnded = true;
        });
    });
    const std::thread::id callerId = caller.get_id();
    // Submitting before the first job has started could let the queued job go first and leave the
    // queue busy for the caller.
    ASSERT_TRUE(WaitUntil([&] { return hereStarted.load(); }));
    queue.submit([&] {
        // hereEnded is the last thing the caller's job sets, so finding it false here means the
        // two jobs overlapped.
        queuedStartedEarly = !hereEnded;
        queuedRanOn.set_value(std::this_thread::get_id());
        workerReleased.wait();
    });
    releaseHere.set_value();
    caller.join();
    auto queued = queuedRanOn.get_future();
    ASSERT_EQ(queued.wait_for(kPatience), std::future_status::ready);
    EXPECT_EQ(hereRanOn.get_future().get(), callerId);
    EXPECT_FALSE(queuedStartedEarly);
    const std::thread::id worker = queued.get();
    EXPECT_NE(worker, callerId);

    // The worker is still in the queued job: this one returns at once and waits its turn.
    queue.runHereOrSubmit([&] { offeredRanOn.set_value(std::this_thread::get_id()); });
    // Reached only if the call above did not wait for its job, since the worker stays blocked
    // until this line.
    releaseWorker.set_value();
    auto offered = offeredRanOn.get_future();
    ASSERT_EQ(offered.wait_for(kPatience), std::future_status::ready);
    EXPECT_EQ(offered.get(), worker);
}

TEST(QueueProcessorTest, IdleWorkerWakesForEachNewJob) {
    QueueProcessor queue;
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        auto ran = std::make_shared<std::promise<void>>();
        const std::function<void()> job = [ran] { ran->set_value(); };
        // Each round waits for its job before the next submit, so a missed wake-up shows as a
        // timeout.
        queue.submit(job);
        EXPECT_EQ(ran->get_future().wait_for(kPatience), std::future_status::ready);
    }
}

TEST(QueueProcessorTest, WorkerHasAnEightMebibyteStack) {
    QueueProcessor queue;
    std::promise<size_t> stackSize;
    queue.submit([&stackSize] {
        pthread_attr_t attributes;
        // Reads the attributes of the calling thread, so it has to run inside a job to measure the
        // worker.
        pthread_getattr_np(pthread_self(), &attributes);
        size_t size = 0;
        pthread_attr_getstacksize(&attributes, &size);
        pthread_attr_destroy(&attributes);
        stackSize.set_value(size);
    });
    std::future<size_t> result = stackSize.get_future();
    ASSERT_EQ(result.wait_for(kPatience), std::future_status::ready);
    EXPECT_GE(result.get(), 8u * 1024 * 1024);
}

TEST(QueueProcessorTest, DestructionFinishesRunningJobDiscardsQueuedAndDropsLateOnes) {
    // Held by raw pointer so that another thread can run the destructor while this one keeps
    // submitting.
    auto* queue = new QueueProcessor;
    std::promise<void> started;
    std::promise<void> release;
    std::atomic<bool> runningJobFinished{false};
    std::atomic<int> laterJobsRun{0};
    queue->submit([&] {
        started.set_value();
        release.get_future().wait();
        runningJobFinished = true;
    });
    ASSERT_EQ(started.get_future().wait_for(kPatience), std::future_status::ready);

    // Serves as a lifetime token: each job captures a copy, so once the local reference is reset,
    // the weak pointer expires only when the queue has destroyed all three jobs.
    auto queuedState = std::make_shared<int>();
    std::weak_ptr<int> queuedStateWatch = queuedState;
    for (int i = 0; i < 3; ++i) {
        queue->submit([&laterJobsRun, queuedState] { ++laterJobsRun; });
    }
    queuedState.reset();
    ASSERT_FALSE(queuedStateWatch.expired()) << "the queue holds its jobs";

    // The destructor waits for the running job, which this thread releases only further down;
    // deleting here would deadlock.
    std::thread destroyer([queue] { delete queue; });

    // A job the queue still accepts stays queued behind the blocked one, keeping its state
    // alive; once destruction has begun, submit drops the job and its state at once.
    EXPECT_TRUE(WaitUntil([&] {
        auto probeState = std::make_shared<int>();
        std::weak_ptr<int> probeWatch = probeState;
        queue->submit([&laterJobsRun, probeState] { ++laterJobsRun; });
        probeState.reset();
        return probeWatch.expired();
    }));

    // Released only after a probe was dropped, so destruction had begun while the jobs were still
    // queued. An earlier release would let the worker run them legitimately.
    release.set_value();
    destroyer.join();
    EXPECT_TRUE(runningJobFinished);
    EXPECT_EQ(laterJobsRun, 0);
    EXPECT_TRUE(queuedStateWatch.expired()) << "queued jobs are destroyed with the queue";
}

TEST(QueueProcessorTest, StopDiscardsQueuedJobsAndWaitsOnlyForTheRunningOne) {
    QueueProcessor stopped;
    std::promise<void> started;
    std::promise<void> release;
    std::atomic<bool> runningJobFinished{false};
    std::atomic<int> laterJobsRun{0};
    stopped.submit([&] {
        started.set_value();
        release.get_future().wait();
        runningJobFinished = true;
    });
    ASSERT_EQ(started.get_future().wait_for(kPatience), std::future_status::ready);
    stopped.submit([&] { ++laterJobsRun; });

    // stop() must return while the job is still blocked, because the release comes later; waiting
    // is left to waitUntilIdle().
    EXPECT_TRUE(stopped.stop()) << "a job is running";
    stopped.submit([&] { ++laterJobsRun; });
    std::thread releaser([&] { release.set_value(); });
    stopped.waitUntilIdle();
    // Checked before joining the releaser, so waitUntilIdle() alone has to account for the job
    // having finished.
    EXPECT_TRUE(runningJobFinished);
    releaser.join();
    EXPECT_EQ(laterJobsRun, 0);
}

TEST(QueueProcessorTest, StoppingAnIdleQueueReportsNoRunningJob) {
    QueueProcessor queue;
    EXPECT_EQ(SubmitMarker(queue).wait_for(kPatience), std::future_status::ready);
    // The marker's future becomes ready inside the job, slightly before the job returns. Without
    // this wait, stop() could still see it running and return true.
    queue.waitUntilIdle();
    EXPECT_FALSE(queue.stop());
    queue.waitUntilIdle();
}

// Covers a worker that never had a job and one that went idle after a job; a destructor that
// failed to wake either would hang the test.
TEST(QueueProcessorTest, IdleQueueIsDestroyedPromptly) {
    { QueueProcessor neverUsed; }
    QueueProcessor used;
    EXPECT_EQ(SubmitMarker(used).wait_for(kPatience), std::future_status::ready);
}

}  // namespace
}  // namespace vexlora
