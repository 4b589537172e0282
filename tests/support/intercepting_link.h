#pragma once

#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "services/ssh/ssh_handle.h"

namespace vessa::test {

// A real link that lets a test act just before each command it passes on:
// to change a host file between two commands of one operation, or to count
// them; and change what a command printed before the caller reads it.
class InterceptingHandle final : public SshHandle {
 public:
  explicit InterceptingHandle(std::shared_ptr<SshHandle> inner) : inner_(std::move(inner)) {}
  ~InterceptingHandle() override { (void)closed_.future().error(); }

  // Given each command of `run` and of `openExecStream`.
  std::function<void(const std::string& command)> beforeRun;
  std::function<void(const std::string& command)> beforeOpen;
  // Given the target of each forward.
  std::function<void(const std::string& host, int port)> beforeForward;
  // Given each command of `run` with its output; hands back the output.
  std::function<std::string(const std::string& command, std::string output)> afterRun;
  // Given each command of `run`: one it answers true for never reaches the
  // host and fails only when the handle closes, as on a host gone silent.
  std::function<bool(const std::string& command)> holdRun;
  // The same for each command of `openPtyExec`.
  std::function<bool(const std::string& command)> holdPtyExec;

  SshHandleKind kind() const override { return inner_->kind(); }
  Future<void> done() const override { return inner_->done(); }
  void close() override {
    closed_.tryCompleteError(std::make_exception_ptr(SshStateError("Connection closed")));
    inner_->close();
  }
  Task<std::string> run(std::string command) override {
    if (holdRun && holdRun(command)) return holdUntilClosed(closed_.future());
    if (beforeRun) beforeRun(command);
    if (!afterRun) return inner_->run(std::move(command));
    return runAndChange(std::move(command));
  }
  Task<RunWithInputResult> runWithInput(std::string command, std::string input) override {
    return inner_->runWithInput(std::move(command), std::move(input));
  }
  Task<std::shared_ptr<ExecStream>> openExecStream(std::string command) override {
    if (beforeOpen) beforeOpen(command);
    return inner_->openExecStream(std::move(command));
  }
  Task<std::shared_ptr<TerminalChannel>> openPtyExec(std::string command, TerminalSize size) override {
    if (holdPtyExec && holdPtyExec(command)) return holdTerminalUntilClosed(closed_.future());
    return inner_->openPtyExec(std::move(command), size);
  }
  Task<std::shared_ptr<UploadSink>> openUploadSink(std::string command) override {
    return inner_->openUploadSink(std::move(command));
  }
  Task<std::shared_ptr<ForwardChannel>> forward(std::string host, int port) override {
    if (beforeForward) beforeForward(host, port);
    return inner_->forward(std::move(host), port);
  }

 private:
  Task<std::string> runAndChange(std::string command) {
    std::string output = co_await inner_->run(command);
    co_return afterRun(command, std::move(output));
  }

  static Task<std::string> holdUntilClosed(Future<void> closed) {
    co_await closed;
    co_return std::string();
  }

  static Task<std::shared_ptr<TerminalChannel>> holdTerminalUntilClosed(Future<void> closed) {
    co_await closed;
    co_return nullptr;
  }

  std::shared_ptr<SshHandle> inner_;
  Completer<void> closed_;
};

// Connects, every time, to the one link it was given.
class OneLinkConnector final : public SshConnector {
 public:
  explicit OneLinkConnector(std::shared_ptr<SshHandle> link) : link_(std::move(link)) {}
  Task<std::shared_ptr<SshHandle>> connect(HostConfig, std::string) override { co_return link_; }

 private:
  std::shared_ptr<SshHandle> link_;
};

}  // namespace vessa::test
