/*
 * Captures the environment the user's shell sets up by running `env -0` in it and parsing the
 * output. obtain returns the kept capture while it is fresh, joins one in flight, or starts
 * another. A generation number links each capture to the state it began in, so one that forget has
 * disowned cannot store its result.
 */
#include "services/local_host/local_login_environment.h"

#include <glib.h>

#include "core/async/event_loop.h"
#include "core/base/log.h"
#include "core/text/utf8.h"
#include "domain/local_host/local_shell_launch.h"
#include "services/local_host/local_process_io.h"

namespace vessa {
namespace {

constexpr std::int64_t reuseMs = 5 * 60 * 1000;

std::int64_t nowMs() { return EventLoop::current().clock().now().millisecondsSinceEpoch(); }

}  // namespace

std::string localUserShell() {
  const char* shell = g_getenv("SHELL");
  return shell ? shell : "/bin/sh";
}

LocalLoginEnvironment& LocalLoginEnvironment::shared() {
  static LocalLoginEnvironment instance;
  return instance;
}

void LocalLoginEnvironment::forget() {
  captured_.reset();
  capturedAtMs_ = 0;
  inFlight_ = {};
  // A capture begun as generation 1 finds 2 when it ends, so it neither fills captured_ nor clears
  // a newer inFlight_.
  ++captureGeneration_;
}

Task<LocalLoginEnvironment::Shared> LocalLoginEnvironment::obtain() {
  if (captured_ && nowMs() - capturedAtMs_ < reuseMs) co_return captured_;
  if (!inFlight_.valid()) {
    auto generation = ++captureGeneration_;
    inFlight_ = capture().start();
    inFlight_.onComplete([this, generation] {
      if (generation == captureGeneration_) inFlight_ = {};
    });
  }
  // A copy, since the completion callback empties inFlight_ when the capture ends.
  auto pending = inFlight_;
  co_return co_await pending;
}

Task<LocalLoginEnvironment::Shared> LocalLoginEnvironment::capture() {
  auto generation = captureGeneration_;
  std::optional<Environment> parsed;
  try {
    ExternalWorkScope childRunning;
    auto started = startPipedChild(localRunShell("env -0", localUserShell()), std::nullopt);
    // Closes the child's standard input, so a startup file that reads it meets end of input
    // instead of waiting.
    started.input.reset();
    auto errors = readToEnd(std::move(started.errorOutput), false);
    auto output = co_await readToEnd(std::move(started.output));
    co_await started.child->exited();
    co_await errors.settled();
    parsed = parseNulSeparatedEnv(decodeUtf8Lenient(output));
  } catch (...) {
    // Silent by design: the command then runs in a login shell of its own.
    logFailure("localShell", "login environment capture failed", std::current_exception());
  }
  if (!parsed) co_return nullptr;
  auto environment = std::make_shared<const Environment>(std::move(*parsed));
  if (generation == captureGeneration_) {
    captured_ = environment;
    capturedAtMs_ = nowMs();
  }
  co_return environment;
}

}  // namespace vessa
