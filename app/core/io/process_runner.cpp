#include "core/io/process_runner.h"

#include <gio/gio.h>

#include <csignal>
#include <memory>
#include <mutex>

#include "core/base/errors.h"
#include "core/async/event_loop.h"
#include "core/async/future.h"
#include "core/memory/gobject_ptr.h"

namespace vessa {
namespace {

// One running child. Each pending GLib operation holds a reference, so the
// state outlives whichever of them finishes last.
struct RunningProcess {
  EventLoop* loop = nullptr;
  std::string program;
  std::string standardInput;
  std::size_t inputWritten = 0;
  GObjectPtr<GSubprocess> process;
  GObjectPtr<GCancellable> cancellable;
  GObjectPtr<GOutputStream> standardOutput;
  GObjectPtr<GOutputStream> standardError;
  unsigned timeLimitSource = 0;
  // Input written, both outputs drained, exit status collected.
  int pendingParts = 4;
  bool timedOut = false;
  std::exception_ptr failure;
  Completer<ProcessResult> done;
};
using RunningRef = std::shared_ptr<RunningProcess>;

void* holdRef(const RunningRef& running) { return new RunningRef(running); }

RunningRef takeRef(void* data) {
  std::unique_ptr<RunningRef> holder(static_cast<RunningRef*>(data));
  return std::move(*holder);
}

std::string collected(GOutputStream* stream) {
  auto* memory = G_MEMORY_OUTPUT_STREAM(stream);
  auto* data = static_cast<const char*>(g_memory_output_stream_get_data(memory));
  return std::string(data ? data : "", g_memory_output_stream_get_data_size(memory));
}

void deliver(const RunningRef& running) {
  if (running->timeLimitSource != 0) {
    g_source_remove(running->timeLimitSource);
    running->timeLimitSource = 0;
  }
  // GLib dispatches this from whoever iterates the default context; a result
  // is only for the loop that started the child.
  if (!EventLoop::exists() || &EventLoop::current() != running->loop) return;
  ProcessResult result;
  GSubprocess* process = running->process.get();
  if (g_subprocess_get_if_signaled(process)) {
    result.exitCode = -g_subprocess_get_term_sig(process);
  } else {
    result.exitCode = g_subprocess_get_exit_status(process);
  }
  result.timedOut = running->timedOut;
  result.standardOutput = collected(running->standardOutput.get());
  result.standardError = collected(running->standardError.get());
  UniqueFunction<void()> complete = [running, result = std::move(result)]() mutable {
    if (running->failure) {
      running->done.completeError(running->failure);
    } else {
      running->done.complete(std::move(result));
    }
  };
  running->loop->endExternalWork();
  static const TaskContext root;
  running->loop->runMacrotask(complete, root);
}

void finishPart(const RunningRef& running, GErrorPtr error) {
  if (error) {
    bool expected = g_error_matches(error.get(), G_IO_ERROR, G_IO_ERROR_CANCELLED) && running->timedOut;
    if (!expected && !running->failure) {
      running->failure = std::make_exception_ptr(PlatformError("process_io_failed", error->message, running->program));
      // Without its pipes the child cannot be served; end it rather than wait.
      g_subprocess_force_exit(running->process.get());
      g_cancellable_cancel(running->cancellable.get());
    }
  }
  if (--running->pendingParts == 0) deliver(running);
}

// At most one pipe page per write: GIO polls before writing but then writes
// the whole buffer to the blocking pipe, which would stall the loop while the
// child waits for us to read its output.
constexpr std::size_t inputChunk = 4096;

void writeInput(const RunningRef& running);

void onInputWritten(GObject* stream, GAsyncResult* result, void* data) {
  auto running = takeRef(data);
  GErrorPtr error;
  gssize written = g_output_stream_write_finish(G_OUTPUT_STREAM(stream), result, outPtr(error));
  if (written >= 0) {
    running->inputWritten += static_cast<std::size_t>(written);
    if (running->inputWritten < running->standardInput.size()) {
      writeInput(running);
      return;
    }
  }
  // A child may exit without reading all of its input; that is its choice.
  if (error && g_error_matches(error.get(), G_IO_ERROR, G_IO_ERROR_BROKEN_PIPE)) error.reset();
  g_output_stream_close(G_OUTPUT_STREAM(stream), nullptr, nullptr);
  finishPart(running, std::move(error));
}

void writeInput(const RunningRef& running) {
  auto offset = running->inputWritten;
  auto size = std::min(inputChunk, running->standardInput.size() - offset);
  g_output_stream_write_async(g_subprocess_get_stdin_pipe(running->process.get()),
                              running->standardInput.data() + offset, size, G_PRIORITY_DEFAULT,
                              running->cancellable.get(), onInputWritten, holdRef(running));
}

void onOutputDrained(GObject* stream, GAsyncResult* result, void* data) {
  auto running = takeRef(data);
  GErrorPtr error;
  g_output_stream_splice_finish(G_OUTPUT_STREAM(stream), result, outPtr(error));
  finishPart(running, std::move(error));
}

void onExited(GObject*, GAsyncResult* result, void* data) {
  auto running = takeRef(data);
  // Fails only when cancelled, and it is given no cancellable.
  g_subprocess_wait_finish(running->process.get(), result, nullptr);
  finishPart(running, nullptr);
}

void drain(const RunningRef& running, GInputStream* pipe, GObjectPtr<GOutputStream>& target) {
  target.reset(g_memory_output_stream_new_resizable());
  g_output_stream_splice_async(
      target.get(), pipe,
      static_cast<GOutputStreamSpliceFlags>(G_OUTPUT_STREAM_SPLICE_CLOSE_SOURCE | G_OUTPUT_STREAM_SPLICE_CLOSE_TARGET),
      G_PRIORITY_DEFAULT, running->cancellable.get(), onOutputDrained, holdRef(running));
}

int onTimeLimit(void* data) {
  auto& running = *static_cast<RunningRef*>(data);
  running->timeLimitSource = 0;
  running->timedOut = true;
  g_subprocess_force_exit(running->process.get());
  // A grandchild may hold the pipes open long after the kill; stop reading.
  g_cancellable_cancel(running->cancellable.get());
  return G_SOURCE_REMOVE;
}

void ignoreBrokenPipes() {
  // Writing input to a child that exited without reading it must fail with
  // EPIPE, not end this process with SIGPIPE. GLib puts SIGPIPE back to the
  // default in the children it starts, so their pipelines behave as usual.
  static std::once_flag once;
  std::call_once(once, [] {
    struct sigaction current {};
    if (sigaction(SIGPIPE, nullptr, &current) == 0 && current.sa_handler == SIG_DFL) {
      std::signal(SIGPIPE, SIG_IGN);
    }
  });
}

GObjectPtr<GSubprocessLauncher> launcherFor(const ProcessOptions& options, GSubprocessFlags flags) {
  if (options.replaceEnvironment) {
    flags = static_cast<GSubprocessFlags>(flags | G_SUBPROCESS_FLAGS_SEARCH_PATH_FROM_ENVP);
  }
  GObjectPtr<GSubprocessLauncher> launcher(g_subprocess_launcher_new(flags));
  if (options.workingDirectory) g_subprocess_launcher_set_cwd(launcher.get(), options.workingDirectory->c_str());
  if (options.replaceEnvironment) {
    const char* const nothing[] = {nullptr};
    g_subprocess_launcher_set_environ(launcher.get(), const_cast<char**>(nothing));
  }
  for (const auto& [name, value] : options.environment) {
    g_subprocess_launcher_setenv(launcher.get(), name.c_str(), value.c_str(), TRUE);
  }
  return launcher;
}

GObjectPtr<GSubprocess> spawn(const ProcessOptions& options) {
  const auto launcher = launcherFor(options, static_cast<GSubprocessFlags>(G_SUBPROCESS_FLAGS_STDIN_PIPE |
                                                                           G_SUBPROCESS_FLAGS_STDOUT_PIPE |
                                                                           G_SUBPROCESS_FLAGS_STDERR_PIPE));
  std::vector<const char*> argv;
  argv.reserve(options.argv.size() + 1);
  for (const auto& argument : options.argv) argv.push_back(argument.c_str());
  argv.push_back(nullptr);
  GErrorPtr error;
  GObjectPtr<GSubprocess> process(g_subprocess_launcher_spawnv(launcher.get(), argv.data(), outPtr(error)));
  if (!process) throw PlatformError("process_start_failed", error->message, options.argv.front());
  return process;
}

}  // namespace

Task<ProcessResult> runProcess(ProcessOptions options) {
  if (options.argv.empty()) throw ArgumentError("runProcess needs a program to run");
  if (options.timeLimit <= Duration::zero()) throw ArgumentError("runProcess needs a positive time limit");
  EventLoop& loop = EventLoop::current();
  loop.assertLoopThread("runProcess");
  ignoreBrokenPipes();

  auto running = std::make_shared<RunningProcess>();
  running->loop = &loop;
  running->program = options.argv.front();
  running->standardInput = std::move(options.standardInput);
  running->process = spawn(options);
  running->cancellable.reset(g_cancellable_new());
  loop.beginExternalWork();

  // Always a pipe, even when empty: the child must not read the app's stdin.
  GOutputStream* input = g_subprocess_get_stdin_pipe(running->process.get());
  if (running->standardInput.empty()) {
    g_output_stream_close(input, nullptr, nullptr);
    --running->pendingParts;
  } else {
    writeInput(running);
  }
  drain(running, g_subprocess_get_stdout_pipe(running->process.get()), running->standardOutput);
  drain(running, g_subprocess_get_stderr_pipe(running->process.get()), running->standardError);
  g_subprocess_wait_async(running->process.get(), nullptr, onExited, holdRef(running));

  // Round up so the child always gets at least the time it was promised.
  auto limitMs = (options.timeLimit.count() + 999) / 1000;
  running->timeLimitSource = g_timeout_add_full(
      G_PRIORITY_DEFAULT, static_cast<unsigned>(std::min<std::int64_t>(limitMs, G_MAXUINT)), onTimeLimit,
      new RunningRef(running), [](void* data) { delete static_cast<RunningRef*>(data); });

  co_return co_await running->done.future();
}

namespace {

class StartedProcess final : public DetachedProcess {
 public:
  explicit StartedProcess(GObjectPtr<GSubprocess> process) : process_(std::move(process)) {
    exited_ = std::make_shared<bool>(false);
    // Reaps the child when it ends; the flag outlives this object.
    g_subprocess_wait_async(process_.get(), nullptr, [](GObject*, GAsyncResult*, gpointer data) {
      std::unique_ptr<std::shared_ptr<bool>> exited(static_cast<std::shared_ptr<bool>*>(data));
      **exited = true;
    }, new std::shared_ptr<bool>(exited_));
  }
  bool running() const override { return !*exited_; }
  void terminate() override {
    if (running()) g_subprocess_send_signal(process_.get(), SIGTERM);
  }

 private:
  GObjectPtr<GSubprocess> process_;
  std::shared_ptr<bool> exited_;
};

}  // namespace

std::shared_ptr<DetachedProcess> startDetachedProcess(const ProcessOptions& options) {
  if (options.argv.empty()) throw ArgumentError("startDetachedProcess needs a program to run");
  EventLoop::current().assertLoopThread("startDetachedProcess");
  const auto launcher = launcherFor(options, static_cast<GSubprocessFlags>(G_SUBPROCESS_FLAGS_STDIN_PIPE |
                                                                           G_SUBPROCESS_FLAGS_STDOUT_SILENCE |
                                                                           G_SUBPROCESS_FLAGS_STDERR_SILENCE));
  std::vector<const char*> argv;
  for (const auto& argument : options.argv) argv.push_back(argument.c_str());
  argv.push_back(nullptr);
  GErrorPtr error;
  GObjectPtr<GSubprocess> process(g_subprocess_launcher_spawnv(launcher.get(), argv.data(), outPtr(error)));
  if (!process) throw PlatformError("process_start_failed", error->message, options.argv.front());
  // Its input is closed at once: it must not read the app's.
  g_output_stream_close(g_subprocess_get_stdin_pipe(process.get()), nullptr, nullptr);
  return std::make_shared<StartedProcess>(std::move(process));
}

}  // namespace vessa
