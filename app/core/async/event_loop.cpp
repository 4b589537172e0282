/*
 * Joins a microtask queue and a cross-thread work list to the GLib main context through one custom
 * high-priority source. Work posted on the loop thread goes straight into the microtask queue,
 * while other threads fill a locked list and wake the context. Dispatch empties the microtasks
 * first, then runs each remote item as a macrotask followed by the microtasks it caused.
 * Exceptions from either kind of work are caught and logged, so none unwinds through GLib's C
 * frames.
 */
#include "core/async/event_loop.h"

#include <glib.h>

#include <cstdio>
#include <cstdlib>

#include "core/base/errors.h"
#include "core/memory/gobject_ptr.h"
#include "core/base/log.h"

namespace vessa {
namespace {

EventLoop* theLoop = nullptr;

// `base` must stay first: GLib allocates the whole struct and passes back a GSource pointer, which
// the source functions cast to LoopSource.
struct LoopSource {
  GSource base;
  EventLoop* loop;
};

}  // namespace

EventLoop::EventLoop(std::shared_ptr<Clock> clock)
    : clock_(std::move(clock)), owner_(std::this_thread::get_id()) {
  if (theLoop != nullptr) {
    std::fputs("EventLoop: a second loop was created while one exists\n", stderr);
    std::abort();
  }
  context_ = g_main_context_default();
  static GSourceFuncs funcs = {
      [](GSource* s, gint* timeout) -> gboolean { return sourcePrepare(s, timeout); },
      [](GSource* s) -> gboolean { return sourceCheck(s); },
      [](GSource* s, GSourceFunc f, gpointer d) -> gboolean {
        return sourceDispatch(s, reinterpret_cast<int (*)(void*)>(f), d);
      },
      nullptr, nullptr, nullptr};
  source_.reset(g_source_new(&funcs, sizeof(LoopSource)));
  reinterpret_cast<LoopSource*>(source_.get())->loop = this;
  // Microtasks and handed-back results go before timers, I/O and drawing.
  g_source_set_priority(source_.get(), G_PRIORITY_HIGH);
  g_source_set_name(source_.get(), "vessa-event-loop");
  g_source_attach(source_.get(), context_);
  theLoop = this;
}

void EventLoop::SourceRelease::operator()(GSource* source) const noexcept { detachSource(source); }

EventLoop::~EventLoop() {
  // Detached before the queues it runs are destroyed.
  source_.reset();
  theLoop = nullptr;
}

EventLoop& EventLoop::current() {
  if (theLoop == nullptr) {
    std::fputs("EventLoop::current: no event loop exists\n", stderr);
    std::abort();
  }
  return *theLoop;
}

bool EventLoop::exists() { return theLoop != nullptr; }

void EventLoop::assertLoopThread(const char* what) const {
  if (!isLoopThread()) {
    std::fprintf(stderr, "%s: called off the main loop thread\n", what);
    std::abort();
  }
}

void EventLoop::postMicrotask(UniqueFunction<void()> work) {
  postMicrotask(std::move(work), detail::currentTaskContext());
}

void EventLoop::postMicrotask(UniqueFunction<void()> work, TaskContext context) {
  assertLoopThread("EventLoop::postMicrotask");
  microtasks_.push_back(Microtask{std::move(work), std::move(context)});
  // Only the step from empty to non-empty needs a wake-up; later tasks are picked up by the same
  // drain.
  if (microtasks_.size() == 1) g_main_context_wakeup(context_);
}

void EventLoop::postFromAnyThread(UniqueFunction<void()> work) {
  {
    std::lock_guard lock(remoteMutex_);
    remoteWork_.push_back(std::move(work));
    hasRemoteWork_.store(true);
  }
  g_main_context_wakeup(context_);
}

bool EventLoop::drainMicrotasks() {
  bool ran = false;
  while (!microtasks_.empty()) {
    // Taken off the queue before it runs, so a nested drain inside the task cannot run it a second
    // time.
    Microtask task = std::move(microtasks_.front());
    microtasks_.pop_front();
    ran = true;
    TaskContextScope scope(std::move(task.context));
    try {
      task.work();
    } catch (...) {
      logFailure("eventLoop", "microtask failed", std::current_exception());
    }
  }
  return ran;
}

void EventLoop::runMacrotask(UniqueFunction<void()>& work, const TaskContext& context) {
  {
    TaskContextScope scope(context);
    try {
      work();
    } catch (...) {
      logFailure("eventLoop", "event handler failed", std::current_exception());
    }
  }
  drainMicrotasks();
}

void EventLoop::runRemoteWork() {
  std::vector<UniqueFunction<void()>> batch;
  {
    std::lock_guard lock(remoteMutex_);
    // Swapping under the lock lets the work run unlocked, so an item may itself call
    // postFromAnyThread without deadlock. What it posts lands in the emptied list, sets the flag
    // again and waits for a later dispatch.
    batch.swap(remoteWork_);
    hasRemoteWork_.store(false);
  }
  static const TaskContext root;
  for (auto& work : batch) runMacrotask(work, root);
}

bool EventLoop::hasReadyWork() const { return !microtasks_.empty() || hasRemoteWork_.load(); }

int EventLoop::sourcePrepare(GSource* source, int* timeout) {
  auto* loop = reinterpret_cast<LoopSource*>(source)->loop;
  *timeout = -1;
  return loop->hasReadyWork() ? TRUE : FALSE;
}

// GLib calls this after polling, which catches work that another thread posted while the loop was
// asleep.
int EventLoop::sourceCheck(GSource* source) {
  return reinterpret_cast<LoopSource*>(source)->loop->hasReadyWork() ? TRUE : FALSE;
}

int EventLoop::sourceDispatch(GSource* source, int (*)(void*), void*) {
  auto* loop = reinterpret_cast<LoopSource*>(source)->loop;
  loop->drainMicrotasks();
  if (loop->hasRemoteWork_.load()) loop->runRemoteWork();
  return G_SOURCE_CONTINUE;
}

bool EventLoop::iterate(bool mayBlock) {
  assertLoopThread("EventLoop::iterate");
  bool ran = drainMicrotasks();
  // The call stands left of `||` so that it is made even when `ran` is already true.
  ran = g_main_context_iteration(context_, mayBlock ? TRUE : FALSE) || ran;
  ran = drainMicrotasks() || ran;
  return ran;
}

void EventLoop::runUntilIdle() {
  while (iterate(false)) {
  }
}

}  // namespace vessa
