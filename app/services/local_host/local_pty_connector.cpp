#include "services/local_host/local_pty_connector.h"

#include <glib.h>

#include "core/memory/gobject_ptr.h"
#include "core/text/utf8.h"
#include "domain/local_host/local_shell_launch.h"
#include "services/local_host/local_channels.h"
#include "services/local_host/local_login_environment.h"
#include "services/local_host/local_process_io.h"

namespace vessa {
namespace {

// The login environment when one can be had (the command then runs in a
// plain shell with exactly that environment), else a login shell of its own
// with the application's environment.
Task<PipedChild> startInUserShell(std::string command) {
  auto environment = co_await LocalLoginEnvironment::shared().obtain();
  if (!environment) co_return startPipedChild(localRunShell(std::move(command), localUserShell()), std::nullopt);
  std::vector<std::string> variables;
  variables.reserve(environment->size());
  for (const auto& [name, value] : *environment) variables.push_back(name + "=" + value);
  co_return startPipedChild(localExecShell(std::move(command), localUserShell()), variables);
}

std::vector<std::string> terminalEnvironment() {
  GlibStrv environment(g_get_environ());
  // g_environ_setenv takes the array and hands back the one to keep.
  environment.reset(g_environ_setenv(environment.release(), "TERM", "xterm-256color", TRUE));
  environment.reset(g_environ_setenv(environment.release(), "LANG", "en_US.UTF-8", FALSE));
  std::vector<std::string> variables;
  for (char** variable = environment.get(); *variable; ++variable) variables.emplace_back(*variable);
  return variables;
}

// Closing only ends the link as its owner sees it: children, terminals and
// sockets opened through the handle live on, and later operations still run.
class LocalHandle final : public SshHandle {
 public:
  SshHandleKind kind() const override { return SshHandleKind::local; }
  Future<void> done() const override { return done_.future(); }
  void close() override {
    if (closed_) return;
    closed_ = true;
    done_.complete();
  }

  Task<std::string> run(std::string command) override {
    auto started = co_await startInUserShell(std::move(command));
    ExternalWorkScope childRunning;
    started.input.reset();
    readToEnd(std::move(started.errorOutput), false);
    auto output = readToEnd(std::move(started.output));
    co_await started.child->exited();
    co_return decodeUtf8Lenient(co_await output);
  }

  Task<RunWithInputResult> runWithInput(std::string command, std::string input) override {
    auto started = co_await startInUserShell(std::move(command));
    ExternalWorkScope childRunning;
    auto errors = readToEnd(std::move(started.errorOutput));
    auto output = readToEnd(std::move(started.output));
    // A child may exit without reading its input; that is not a failure.
    auto writer = LocalWriter::create(std::move(started.input));
    writer->add(LocalBytes(input.begin(), input.end()));
    writer->close();
    RunWithInputResult result;
    result.exitCode = co_await started.child->exited();
    result.stdoutText = decodeUtf8Lenient(co_await output);
    result.stderrText = decodeUtf8Lenient(co_await errors);
    co_return result;
  }

  Task<std::shared_ptr<ExecStream>> openExecStream(std::string command) override {
    co_return makeLocalExecStream(co_await startInUserShell(std::move(command)));
  }

  Task<std::shared_ptr<UploadSink>> openUploadSink(std::string command) override {
    co_return makeLocalUploadSink(co_await startInUserShell(std::move(command)));
  }

  Task<std::shared_ptr<TerminalChannel>> openPtyExec(std::string command, TerminalSize size) override {
    co_return makeLocalPtyChannel(
        startPtyChild(localRunShell(std::move(command), localUserShell()), terminalEnvironment(), size));
  }

  Task<std::shared_ptr<ForwardChannel>> forward(std::string host, int port) override {
    return connectLocalForward(std::move(host), port);
  }

 private:
  bool closed_ = false;
  Completer<void> done_;
};

}  // namespace

Task<std::shared_ptr<SshHandle>> LocalPtyConnector::connect(HostConfig, std::string) { co_return openLocalHandle(); }

std::shared_ptr<SshHandle> openLocalHandle() { return std::make_shared<LocalHandle>(); }

}  // namespace vessa
