#pragma once

// A real SSH session handle that counts what passes through it: each
// command run or opened as a stream, each duplex channel opened and closed,
// each stream lease taken and each call of a lease's release (a second call of one release counts too, so a
// test sees a transfer that gives a lease back twice).

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "services/ssh/ssh_handle.h"

namespace vessa::test {

// Passes everything on and counts close().
class ObservedDuplex final : public DuplexExecSession {
 public:
  ObservedDuplex(std::shared_ptr<DuplexExecSession> inner, int& closes) : inner_(std::move(inner)), closes_(closes) {}
  ByteSink& stdinSink() override { return inner_->stdinSink(); }
  Stream<Bytes> stdoutStream() override { return inner_->stdoutStream(); }
  Stream<Bytes> stderrStream() override { return inner_->stderrStream(); }
  Future<std::optional<int>> done() const override { return inner_->done(); }
  void close() override {
    ++closes_;
    inner_->close();
  }

 private:
  std::shared_ptr<DuplexExecSession> inner_;
  int& closes_;
};

class CountingSessionHandle final : public SshSessionHandle {
 public:
  explicit CountingSessionHandle(std::shared_ptr<SshSessionHandle> inner) : inner_(std::move(inner)) {}

  // Each command of `run` and of the read streams, with the leases active
  // when it was sent.
  struct CommandRecord {
    std::string command;
    int activeStreams = 0;
  };
  std::vector<CommandRecord> commands;
  int duplexOpens = 0;
  int duplexCloses = 0;
  int retains = 0;
  int releaseCalls = 0;

  Future<void> done() const override { return inner_->done(); }
  void close() override { inner_->close(); }
  Task<std::string> run(std::string command) override {
    commands.push_back({command, inner_->activeStreams()});
    return inner_->run(std::move(command));
  }
  Task<RunWithInputResult> runWithInput(std::string command, std::string input) override {
    return inner_->runWithInput(std::move(command), std::move(input));
  }
  Task<std::shared_ptr<ExecStream>> openExecStream(std::string command) override {
    commands.push_back({command, inner_->activeStreams()});
    return inner_->openExecStream(std::move(command));
  }
  Task<std::shared_ptr<TerminalChannel>> openPtyExec(std::string command, TerminalSize size) override {
    return inner_->openPtyExec(std::move(command), size);
  }
  Task<std::shared_ptr<UploadSink>> openUploadSink(std::string command) override {
    return inner_->openUploadSink(std::move(command));
  }
  Task<std::shared_ptr<ForwardChannel>> forward(std::string host, int port) override {
    return inner_->forward(std::move(host), port);
  }
  Task<std::shared_ptr<DuplexExecSession>> openDuplexExec(std::string command) override {
    ++duplexOpens;
    auto duplex = co_await inner_->openDuplexExec(std::move(command));
    co_return std::make_shared<ObservedDuplex>(std::move(duplex), duplexCloses);
  }
  Task<void> ping(Duration limit) override { return inner_->ping(limit); }
  Task<std::shared_ptr<ExecStream>> openRecoverableReadStream(std::string command) override {
    commands.push_back({command, inner_->activeStreams()});
    return inner_->openRecoverableReadStream(std::move(command));
  }
  std::function<void()> retainActiveStream() override {
    ++retains;
    return [this, release = inner_->retainActiveStream()] {
      ++releaseCalls;
      release();
    };
  }
  int activeStreams() const override { return inner_->activeStreams(); }
  bool isClosing() const override { return inner_->isClosing(); }
  bool isClosed() const override { return inner_->isClosed(); }

 private:
  std::shared_ptr<SshSessionHandle> inner_;
};

}  // namespace vessa::test
