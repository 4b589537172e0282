#include "core/async/worker_pool.h"

#include <pthread.h>

#include <algorithm>

#include "core/base/errors.h"

namespace vessa {
namespace detail {

JobThreads::JobThreads(std::size_t threadCount, const std::string& threadName) {
  threadCount = std::max<std::size_t>(threadCount, 1);
  threads_.reserve(threadCount);
  for (std::size_t i = 0; i < threadCount; ++i) {
    threads_.emplace_back([this] { workLoop(); });
    // Linux limits thread names to 15 bytes; the name only helps debuggers.
    pthread_setname_np(threads_.back().native_handle(), threadName.substr(0, 15).c_str());
  }
}

JobThreads::~JobThreads() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    // Without a loop there is nobody to hand results to; the jobs still run
    // because they may carry writes the user expects to land.
    deliverResults_ = EventLoop::exists();
  }
  wake_.notify_all();
  for (auto& thread : threads_) thread.join();
}

void JobThreads::submit(Job job) {
  {
    std::lock_guard lock(mutex_);
    if (stopping_) throw StateError("worker threads are shutting down");
    queue_.push_back(std::move(job));
  }
  wake_.notify_one();
}

void JobThreads::workLoop() {
  while (true) {
    Job job;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
      if (queue_.empty()) return;
      job = std::move(queue_.front());
      queue_.pop_front();
    }
    auto completion = job.work();
    job.work = nullptr;
    bool deliver;
    {
      std::lock_guard lock(mutex_);
      deliver = deliverResults_;
    }
    if (!deliver) continue;
    EventLoop* loop = job.loop;
    loop->postFromAnyThread([loop, completion = std::move(completion)]() mutable {
      loop->endExternalWork();
      completion();
    });
  }
}

}  // namespace detail

WorkerPool::WorkerPool(std::size_t threadCount) : threads_(threadCount, "vessa-worker") {}

WorkerPool& WorkerPool::shared() {
  static WorkerPool pool(std::clamp<std::size_t>(std::thread::hardware_concurrency(), 2, 4));
  return pool;
}

SerialWorker::SerialWorker() : threads_(1, "vessa-serial") {}

}  // namespace vessa
