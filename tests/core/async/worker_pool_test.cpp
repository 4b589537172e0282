/*
 * Tests moving blocking work off the loop thread and bringing the outcome back. A coroutine awaits
 * run, the job executes on a worker thread, and its value or exception resumes the coroutine on
 * the loop. While a job is out, the loop counts it as external work, and the tests expect that
 * count to return to zero. WorkerPool may run jobs at the same time, whereas SerialWorker keeps
 * them in order on one thread.
 */
#include "core/async/worker_pool.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/loop_test.h"
#include "support/temp_dir.h"

namespace vessa {
namespace {

using test::LoopTest;

class WorkerPoolTest : public LoopTest {};

TEST_F(WorkerPoolTest, result_comes_back_on_the_loop_after_running_on_a_worker) {
  auto loopThread = std::this_thread::get_id();
  struct Seen {
    std::thread::id jobThread;
    bool resumedOnLoop = false;
    int value = 0;
  };
  auto check = [&]() -> Task<Seen> {
    Seen seen;
    auto [thread, value] = co_await WorkerPool::shared().run([] {
      return std::make_pair(std::this_thread::get_id(), 6 * 7);
    });
    seen.jobThread = thread;
    seen.value = value;
    seen.resumedOnLoop = loop().isLoopThread();
    co_return seen;
  };
  auto future = check().start();
  // start has already run the coroutine up to its co_await, so the job is counted. The count
  // cannot drop before this thread runs the loop again, however quickly the worker finishes.
  EXPECT_EQ(loop().externalWork(), 1);
  auto seen = await(future);
  EXPECT_EQ(loop().externalWork(), 0);
  EXPECT_EQ(seen.value, 42);
  EXPECT_NE(seen.jobThread, loopThread);
  EXPECT_TRUE(seen.resumedOnLoop);
}

TEST_F(WorkerPoolTest, error_thrown_by_the_job_is_rethrown_on_the_loop) {
  WorkerPool pool(2);
  auto outcome = run([&]() -> Task<std::string> {
    try {
      co_await pool.run([]() -> int { throw FormatError("bad row"); });
    } catch (const FormatError& error) {
      co_return std::string(error.what()) + (loop().isLoopThread() ? " on loop" : " off loop");
    }
    co_return "no error";
  }());
  EXPECT_EQ(outcome, "Format error: bad row on loop");
  EXPECT_EQ(loop().externalWork(), 0);
}

TEST_F(WorkerPoolTest, move_only_input_and_result_pass_through) {
  WorkerPool pool(2);
  auto input = std::make_unique<std::string>("payload");
  auto length = run([&]() -> Task<std::size_t> {
    // Named, not written inside the co_await: see the note in worker_pool.h.
    auto job = [owned = std::move(input)]() mutable {
      owned->append(" processed");
      // A captured variable is not moved implicitly on return, and a unique_ptr cannot be copied,
      // so the move is spelled out; it also needs the lambda to be mutable.
      return std::move(owned);
    };
    auto result = co_await pool.run(std::move(job));
    co_return result ? result->size() : 0;
  }());
  EXPECT_EQ(length, std::string("payload processed").size());
}

TEST_F(WorkerPoolTest, pool_runs_jobs_side_by_side) {
  // Each job waits for the other to start: one thread alone would never see both.
  struct Rendezvous {
    std::mutex mutex;
    std::condition_variable changed;
    int arrived = 0;
  };
  // Shared because each run gets its own copy of meet, and both copies must count in the same
  // place.
  auto rendezvous = std::make_shared<Rendezvous>();
  auto meet = [rendezvous] {
    std::unique_lock lock(rendezvous->mutex);
    ++rendezvous->arrived;
    rendezvous->changed.notify_all();
    // Waiting releases the mutex, which lets the second job in to raise the count to 2. A job left
    // alone returns false after 10 s instead of hanging.
    return rendezvous->changed.wait_for(lock, std::chrono::seconds(10), [&] { return rendezvous->arrived == 2; });
  };
  WorkerPool pool(2);
  auto first = pool.run(meet).start();
  auto second = pool.run(meet).start();
  EXPECT_TRUE(await(first));
  EXPECT_TRUE(await(second));
}

TEST_F(WorkerPoolTest, serial_worker_keeps_submission_order_on_one_thread) {
  SerialWorker worker;
  constexpr int jobCount = 300;
  std::vector<Future<std::pair<std::thread::id, int>>> jobs;
  std::vector<int> completionOrder;
  auto submit = [&](int i) -> Task<std::pair<std::thread::id, int>> {
    auto ran = co_await worker.run([] {
      // Lives on the worker's own thread, so it counts that thread's jobs.
      thread_local int runIndex = 0;
      return std::make_pair(std::this_thread::get_id(), runIndex++);
    });
    // Runs after the coroutine has resumed on the loop thread, so the vector needs no lock.
    completionOrder.push_back(i);
    co_return ran;
  };
  for (int i = 0; i < jobCount; ++i) jobs.push_back(submit(i).start());
  ASSERT_TRUE(runUntil([&] { return static_cast<int>(completionOrder.size()) == jobCount; }));
  auto [firstThread, firstIndex] = jobs.front().value();
  EXPECT_NE(firstThread, std::this_thread::get_id());
  for (int i = 0; i < jobCount; ++i) {
    auto [thread, index] = jobs[i].value();
    EXPECT_EQ(thread, firstThread) << "job " << i;
    // Job i must be the thread's i-th run counted from the first job, which shows execution order;
    // the next check covers the order in which results came back.
    EXPECT_EQ(index, firstIndex + i) << "job " << i;
    EXPECT_EQ(completionOrder[i], i);
  }
}

TEST_F(WorkerPoolTest, destroying_a_worker_finishes_its_queued_jobs) {
  test::TempDir dir;
  std::vector<Future<void>> jobs;
  {
    SerialWorker worker;
    for (int i = 0; i < 3; ++i) {
      // The path is worked out now and owned by the job, since i will have changed by the time a
      // queued job runs.
      jobs.push_back(worker.run([path = dir / std::to_string(i)] {
                             // Slows each job so that others are still queued when the worker is
                             // destroyed at the end of the block.
                             std::this_thread::sleep_for(std::chrono::milliseconds(20));
                             std::ofstream(path) << "done";
                           })
                         .start());
    }
  }
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(std::filesystem::exists(dir / std::to_string(i))) << i;
  // The files show that the jobs ran; their results still have to pass through the loop, even with
  // the worker gone.
  for (auto& job : jobs) EXPECT_NO_THROW(await(job));
  EXPECT_EQ(loop().externalWork(), 0);
}

}  // namespace
}  // namespace vessa
