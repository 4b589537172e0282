#include "services/ssh/ssh_session_handle.h"

#include <deque>
#include <string_view>

#include "core/async/async.h"
#include "core/base/log.h"
#include "core/io/shell_quote.h"
#include "core/async/stream.h"
#include "core/async/timer.h"
#include "core/text/utf8.h"
#include "services/ssh/ssh_session_worker.h"

namespace vessa {
namespace {

// Bytes of input that may wait to go out before a writer waits for room; a
// writer resumes at half, so the transport always has the other half to send.
constexpr std::uint64_t kWriteAhead = 4 << 20;

std::string_view asText(const Bytes& bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

Bytes asBytes(std::string_view text) { return Bytes(text.begin(), text.end()); }

std::string trimmed(std::string text) {
  auto begin = text.find_first_not_of(" \t\r\n");
  if (begin == std::string::npos) return {};
  auto end = text.find_last_not_of(" \t\r\n");
  return text.substr(begin, end - begin + 1);
}

// Counts as work off the loop while it lives, so a virtual-clock driver
// waits for the server instead of jumping time.
class LoopWork {
 public:
  LoopWork() : loop_(EventLoop::current()) { loop_.beginExternalWork(); }
  ~LoopWork() { loop_.endExternalWork(); }
  LoopWork(const LoopWork&) = delete;
  LoopWork& operator=(const LoopWork&) = delete;

 private:
  EventLoop& loop_;
};

// A counting semaphore on the main loop; a released slot goes straight to
// the longest waiter.
class ExecSlots {
 public:
  explicit ExecSlots(int slots) : free_(slots) {}

  Future<void> acquire() {
    if (free_ > 0) {
      --free_;
      return Future<void>::fromValue();
    }
    waiters_.emplace_back();
    return waiters_.back().future();
  }
  void release() {
    while (!waiters_.empty()) {
      auto waiter = waiters_.front();
      waiters_.pop_front();
      if (waiter.tryComplete()) return;
    }
    ++free_;
  }
  void failWaiters(const std::exception_ptr& error) {
    auto waiters = std::move(waiters_);
    waiters_.clear();
    for (auto& waiter : waiters) waiter.tryCompleteError(error);
  }

 private:
  int free_;
  std::deque<Completer<void>> waiters_;
};

class SessionCore;

// One channel as the main loop sees it; the worker reports into it.
class ChannelCore final : public SshChannelListener {
 public:
  enum class Output { stream, collect };

  ChannelCore(std::uint64_t id, std::shared_ptr<SessionCore> session, Output output, bool keepStderr)
      : id_(id), session_(std::move(session)), output_(output), keepStderr_(keepStderr) {}

  void update(SshChannelUpdate update) override;

  std::uint64_t id() const { return id_; }
  Future<void> opened() const { return opened_.future(); }
  // Completes when the channel has ended, either way.
  Future<void> closed() const { return closed_.future(); }
  Future<std::optional<int>> exited() const { return exited_.future(); }
  bool isClosed() const { return closed_.isCompleted(); }
  const std::exception_ptr& closeError() const { return closeError_; }
  std::optional<int> exitStatus() const { return exitStatus_; }
  Stream<Bytes> stdoutStream() const { return stdout_.stream(); }
  Stream<Bytes> stderrStream() const { return stderr_.stream(); }
  const std::string& collectedStdout() const { return collectedStdout_; }
  const std::string& collectedStderr() const { return collectedStderr_; }

  void write(Bytes bytes);
  void sendEof();
  void resize(TerminalSize size);
  void close();
  // Completes once everything written so far was handed to the transport;
  // fails when the channel ends first.
  Future<void> drained() { return drainedTo(queued_); }
  // Completes at once while less than the write-ahead waits to go out, else
  // once half of it went; fails when the channel ends first.
  Future<void> room();
  std::uint64_t unsent() const { return queued_ - written_; }

 private:
  Future<void> drainedTo(std::uint64_t target);
  void finishDrains();

  std::uint64_t id_;
  std::shared_ptr<SessionCore> session_;  // held only while the channel is open
  Output output_;
  bool keepStderr_;
  Completer<void> opened_;
  Completer<void> closed_;
  Completer<std::optional<int>> exited_;
  StreamController<Bytes> stdout_;
  StreamController<Bytes> stderr_;
  std::string collectedStdout_;
  std::string collectedStderr_;
  std::optional<int> exitStatus_;
  std::exception_ptr closeError_;
  bool eofSent_ = false;
  std::uint64_t queued_ = 0;
  std::uint64_t written_ = 0;
  std::vector<std::pair<std::uint64_t, Completer<void>>> drains_;
};

class SessionCore : public std::enable_shared_from_this<SessionCore> {
 public:
  SessionCore() : slots(kSshExecLimit) {}

  Task<std::shared_ptr<ChannelCore>> openChannel(SshChannelRequest request, ChannelCore::Output output,
                                                 bool keepStderr) {
    if (closing || closed) throw SshTransportClosedError("Transport is closed");
    auto channel = std::make_shared<ChannelCore>(nextChannelId++, shared_from_this(), output, keepStderr);
    LoopWork work;
    if (!worker->open(channel->id(), std::move(request), channel)) std::rethrow_exception(linkError());
    co_await channel->opened();
    co_return channel;
  }

  // Why requests fail once the link has ended.
  std::exception_ptr linkError() const {
    if (auto error = worker->endError()) return error;
    return std::make_exception_ptr(SshTransportClosedError("Transport is closed"));
  }

  // `done` fails with the link's error, which becomes the reason shown for
  // the lost connection.
  void ended(const std::exception_ptr& error) {
    closed = true;
    auto reason = error ? error : std::make_exception_ptr(SshTransportClosedError("Transport is closed"));
    slots.failWaiters(reason);
    if (error) {
      logFailure("ssh", "link ended", error);
      done.tryCompleteError(error);
    } else {
      done.tryComplete();
    }
  }

  std::unique_ptr<SshSessionWorker> worker;
  Completer<void> done;
  ExecSlots slots;
  bool closing = false;
  bool closed = false;
  int activeStreams = 0;
  std::uint64_t nextChannelId = 1;
};

void ChannelCore::update(SshChannelUpdate update) {
  // Taken as soon as it is handed on: the worker reads ahead only while the
  // loop keeps up.
  const auto received = update.stdoutBytes.size() + update.stderrBytes.size();
  if (received > 0 && session_) session_->worker->consumed(id_, received);
  if (update.openError) {
    closeError_ = update.openError;
    opened_.tryCompleteError(update.openError);
    update.closed = true;
  } else if (update.opened) {
    opened_.tryComplete();
  }
  if (!update.stdoutBytes.empty()) {
    if (output_ == Output::collect) {
      collectedStdout_.append(asText(update.stdoutBytes));
    } else if (!stdout_.isClosed()) {
      stdout_.add(std::move(update.stdoutBytes));
    }
  }
  if (!update.stderrBytes.empty() && keepStderr_) {
    if (output_ == Output::collect) {
      collectedStderr_.append(asText(update.stderrBytes));
    } else if (!stderr_.isClosed()) {
      stderr_.add(std::move(update.stderrBytes));
    }
  }
  if (update.outputEnded) {
    stdout_.close();
    stderr_.close();
  }
  if (update.written) {
    written_ = *update.written;
    finishDrains();
  }
  if (update.exitStatus) exitStatus_ = update.exitStatus;
  if (update.closed && !closed_.isCompleted()) {
    if (update.closeError) closeError_ = update.closeError;
    bool wasOpen = !update.openError && opened_.isCompleted();
    // An output that already ended took all there was; only `done` reports the error.
    if (closeError_ && wasOpen && output_ == Output::stream && !stdout_.isClosed()) stdout_.addError(closeError_);
    stdout_.close();
    stderr_.close();
    if (closeError_ && wasOpen) {
      exited_.tryCompleteError(closeError_);
    } else {
      exited_.tryComplete(exitStatus_);
    }
    closed_.tryComplete();
    session_.reset();
    // After the close is recorded: a writer waiting for its input to go out
    // learns that it never will, also when the command ended normally.
    finishDrains();
  }
}

void ChannelCore::write(Bytes bytes) {
  if (bytes.empty() || eofSent_ || !session_) return;
  queued_ += bytes.size();
  session_->worker->write(id_, std::move(bytes));
}

void ChannelCore::sendEof() {
  if (eofSent_ || !session_) return;
  eofSent_ = true;
  session_->worker->sendEof(id_);
}

void ChannelCore::resize(TerminalSize size) {
  if (session_) session_->worker->resize(id_, size);
}

void ChannelCore::close() {
  if (session_) session_->worker->close(id_);
}

std::exception_ptr inputNotSent() {
  return std::make_exception_ptr(SshChannelError("The channel ended before its input was sent"));
}

Future<void> ChannelCore::room() {
  if (closed_.isCompleted()) {
    return Future<void>::fromError(inputNotSent());
  }
  if (unsent() < kWriteAhead) return Future<void>::fromValue();
  return drainedTo(queued_ - kWriteAhead / 2);
}

Future<void> ChannelCore::drainedTo(std::uint64_t target) {
  if (written_ >= target) return Future<void>::fromValue();
  if (closed_.isCompleted()) {
    return Future<void>::fromError(inputNotSent());
  }
  drains_.emplace_back(target, Completer<void>());
  return drains_.back().second.future();
}

void ChannelCore::finishDrains() {
  bool ended = closed_.isCompleted() || !session_ || closeError_;
  std::erase_if(drains_, [&](auto& drain) {
    if (written_ >= drain.first) {
      drain.second.tryComplete();
      return true;
    }
    if (ended) {
      drain.second.tryCompleteError(
          closeError_ ? closeError_
                      : std::make_exception_ptr(SshChannelError("The command ended before its input was sent")));
      return true;
    }
    return false;
  });
}

// Holds one exec slot until destroyed.
class SlotLease {
 public:
  explicit SlotLease(std::shared_ptr<SessionCore> session) : session_(std::move(session)) {}
  ~SlotLease() { session_->slots.release(); }
  SlotLease(const SlotLease&) = delete;
  SlotLease& operator=(const SlotLease&) = delete;

 private:
  std::shared_ptr<SessionCore> session_;
};

class ChannelSink final : public ByteSink {
 public:
  explicit ChannelSink(std::shared_ptr<ChannelCore> channel) : channel_(std::move(channel)) {}
  void add(Bytes bytes) override { channel_->write(std::move(bytes)); }
  void close() override { channel_->sendEof(); }
  Future<void> ready() override { return channel_->room(); }

 private:
  std::shared_ptr<ChannelCore> channel_;
};

class SessionExecStream final : public ExecStream {
 public:
  explicit SessionExecStream(std::shared_ptr<ChannelCore> channel) : channel_(std::move(channel)) {}
  Stream<Bytes> stdoutStream() override { return channel_->stdoutStream(); }
  Future<void> done() const override { return channel_->closed(); }
  void close() override { channel_->close(); }

 private:
  std::shared_ptr<ChannelCore> channel_;
};

class SessionTerminal final : public TerminalChannel {
 public:
  explicit SessionTerminal(std::shared_ptr<ChannelCore> channel) : channel_(std::move(channel)) {
    auto decoder = std::make_shared<Utf8StreamDecoder>();
    auto text = text_;
    subscription_ = channel_->stdoutStream().listen(
        [decoder, text](const Bytes& bytes) {
          auto decoded = decoder->decode(asText(bytes));
          if (!decoded.empty()) text.add(std::move(decoded));
        },
        [text](std::exception_ptr error) { text.addError(error); },
        [decoder, text] {
          auto rest = decoder->finish();
          if (!rest.empty()) text.add(std::move(rest));
          text.close();
        });
  }
  Stream<std::string> output() override { return text_.stream(); }
  void write(std::string text) override { channel_->write(asBytes(text)); }
  Future<void> ready() override { return channel_->room(); }
  void resize(TerminalSize size) override { channel_->resize(size); }
  Future<void> done() const override { return channel_->closed(); }
  void close() override { channel_->close(); }

 private:
  std::shared_ptr<ChannelCore> channel_;
  StreamController<std::string> text_;
  StreamSubscription subscription_;
};

class SessionUploadSink final : public UploadSink {
 public:
  explicit SessionUploadSink(std::shared_ptr<ChannelCore> channel) : channel_(std::move(channel)) {}

  Task<void> addStream(Stream<Bytes> bytes) override {
    auto channel = channel_;
    LoopWork work;
    StreamIterator<Bytes> chunks(bytes);
    while (co_await chunks.moveNext()) {
      if (channel->isClosed()) break;
      channel->write(chunks.current());
      co_await channel->room().settled();
    }
    if (channel->isClosed()) {
      if (channel->closeError()) std::rethrow_exception(channel->closeError());
      throw SshChannelError("The command ended before all input was written");
    }
    co_await channel->drained();
  }

  Task<std::optional<int>> finish() override {
    auto channel = channel_;
    LoopWork work;
    channel->sendEof();
    co_await channel->closed();
    if (channel->closeError()) std::rethrow_exception(channel->closeError());
    co_return channel->exitStatus();
  }

  void abort() override { channel_->close(); }

  std::string stderrText() const override { return trimmed(decodeUtf8Lenient(channel_->collectedStderr())); }

 private:
  std::shared_ptr<ChannelCore> channel_;
};

class SessionForward final : public ForwardChannel {
 public:
  explicit SessionForward(std::shared_ptr<ChannelCore> channel) : channel_(channel), sink_(std::move(channel)) {}
  Stream<Bytes> stream() override { return channel_->stdoutStream(); }
  ByteSink& sink() override { return sink_; }
  Future<void> done() const override { return channel_->closed(); }
  void close() override { channel_->close(); }

 private:
  std::shared_ptr<ChannelCore> channel_;
  ChannelSink sink_;
};

class SessionDuplex final : public DuplexExecSession {
 public:
  explicit SessionDuplex(std::shared_ptr<ChannelCore> channel) : channel_(channel), sink_(std::move(channel)) {}
  ByteSink& stdinSink() override { return sink_; }
  Stream<Bytes> stdoutStream() override { return channel_->stdoutStream(); }
  Stream<Bytes> stderrStream() override { return channel_->stderrStream(); }
  Future<std::optional<int>> done() const override { return channel_->exited(); }
  void close() override { channel_->close(); }

 private:
  std::shared_ptr<ChannelCore> channel_;
  ChannelSink sink_;
};

SshChannelRequest execRequest(std::string command) {
  SshChannelRequest request;
  request.kind = SshChannelRequest::Kind::exec;
  request.command = std::move(command);
  return request;
}

class SessionHandle final : public SshSessionHandle {
 public:
  explicit SessionHandle(std::shared_ptr<SessionCore> core) : core_(std::move(core)) {}

  Future<void> done() const override { return core_->done.future(); }

  void close() override {
    if (core_->closing || core_->closed) return;
    core_->closing = true;
    core_->slots.failWaiters(std::make_exception_ptr(SshTransportClosedError("Transport is closed")));
    core_->worker->disconnect();
  }

  Task<std::string> run(std::string command) override {
    auto core = core_;
    LoopWork work;
    co_await core->slots.acquire();
    SlotLease lease(core);
    auto channel = co_await core->openChannel(execRequest(std::move(command)), ChannelCore::Output::collect, false);
    channel->sendEof();
    co_await channel->closed();
    if (channel->closeError()) std::rethrow_exception(channel->closeError());
    co_return decodeUtf8Lenient(channel->collectedStdout());
  }

  Task<RunWithInputResult> runWithInput(std::string command, std::string input) override {
    auto core = core_;
    LoopWork work;
    co_await core->slots.acquire();
    SlotLease lease(core);
    auto channel = co_await core->openChannel(execRequest(std::move(command)), ChannelCore::Output::collect, true);
    channel->write(asBytes(input));
    channel->sendEof();
    co_await channel->closed();
    if (channel->closeError()) std::rethrow_exception(channel->closeError());
    RunWithInputResult result;
    result.exitCode = channel->exitStatus();
    result.stderrText = decodeUtf8Lenient(channel->collectedStderr());
    result.stdoutText = decodeUtf8Lenient(channel->collectedStdout());
    co_return result;
  }

  Task<std::shared_ptr<ExecStream>> openExecStream(std::string command) override {
    return open<ExecStream, SessionExecStream>(execRequest(std::move(command)), ChannelCore::Output::stream, false);
  }

  Task<std::shared_ptr<TerminalChannel>> openPtyExec(std::string command, TerminalSize size) override {
    SshChannelRequest request;
    request.kind = SshChannelRequest::Kind::ptyExec;
    // Through the user's login shell, so the terminal gets the login
    // environment an interactive ssh would.
    request.command = "exec \"${SHELL:-/bin/sh}\" -lc " + shellQuote(command);
    request.size = size;
    return open<TerminalChannel, SessionTerminal>(std::move(request), ChannelCore::Output::stream, false);
  }

  Task<std::shared_ptr<UploadSink>> openUploadSink(std::string command) override {
    return open<UploadSink, SessionUploadSink>(execRequest(std::move(command)), ChannelCore::Output::collect, true);
  }

  Task<std::shared_ptr<ForwardChannel>> forward(std::string host, int port) override {
    SshChannelRequest request;
    request.kind = SshChannelRequest::Kind::forward;
    request.host = std::move(host);
    request.port = port;
    return open<ForwardChannel, SessionForward>(std::move(request), ChannelCore::Output::stream, false);
  }

  Task<std::shared_ptr<DuplexExecSession>> openDuplexExec(std::string command) override {
    return open<DuplexExecSession, SessionDuplex>(execRequest(std::move(command)), ChannelCore::Output::stream,
                                                  true);
  }

  // Not an exec: a probe queued behind busy exec slots would call a healthy
  // link dead. Nor is a busy loop a dead link: the limit fails the ping only
  // behind an answer the worker posted while the loop could not take it.
  Task<void> ping(Duration limit) override {
    auto core = core_;
    if (core->closing || core->closed) throw SshTransportClosedError("Transport is closed");
    LoopWork work;
    Completer<void> answered;
    auto answer = [answered](std::exception_ptr error) {
      if (error) {
        answered.tryCompleteError(error);
      } else {
        answered.tryComplete();
      }
    };
    if (!core->worker->ping(std::move(answer))) std::rethrow_exception(core->linkError());
    auto* loop = &EventLoop::current();
    auto expiry = Timer::oneShot(limit, [loop, answered, limit] {
      loop->postFromAnyThread([answered, limit] {
        answered.tryCompleteError(
            std::make_exception_ptr(TimeoutError("SSH ping did not complete within " + formatDuration(limit))));
      });
    });
    co_await answered.future();
  }

  Task<std::shared_ptr<ExecStream>> openRecoverableReadStream(std::string command) override {
    bool refused = false;
    try {
      co_return co_await openExecStream(command);
    } catch (const SshChannelsExhausted&) {
      refused = true;
    }
    // A server at its session limit often frees one moments later.
    if (refused) co_await sleep(milliseconds(250));
    co_return co_await openExecStream(std::move(command));
  }

  std::function<void()> retainActiveStream() override {
    ++core_->activeStreams;
    auto released = std::make_shared<bool>(false);
    std::weak_ptr<SessionCore> weak = core_;
    return [weak, released] {
      if (*released) return;
      *released = true;
      if (auto core = weak.lock()) --core->activeStreams;
    };
  }

  int activeStreams() const override { return core_->activeStreams; }
  bool isClosing() const override { return core_->closing && !core_->closed; }
  bool isClosed() const override { return core_->closed; }

 private:
  // The channel wrapped in what the caller asked for; keeps the session
  // alive while it opens, even when the handle goes away meanwhile.
  template <class Interface, class Wrapper>
  Task<std::shared_ptr<Interface>> open(SshChannelRequest request, ChannelCore::Output output, bool keepStderr) {
    return openWith<Interface, Wrapper>(core_, std::move(request), output, keepStderr);
  }
  template <class Interface, class Wrapper>
  static Task<std::shared_ptr<Interface>> openWith(std::shared_ptr<SessionCore> core, SshChannelRequest request,
                                                   ChannelCore::Output output, bool keepStderr) {
    auto channel = co_await core->openChannel(std::move(request), output, keepStderr);
    co_return std::make_shared<Wrapper>(std::move(channel));
  }

  std::shared_ptr<SessionCore> core_;
};

}  // namespace

Task<std::shared_ptr<SshSessionHandle>> openSshSession(SshLogin login) {
  auto core = std::make_shared<SessionCore>();
  Completer<void> connected;
  std::weak_ptr<SessionCore> weak = core;
  SshSessionWorker::Callbacks callbacks;
  callbacks.connected = [connected](std::exception_ptr error) {
    if (error) {
      connected.tryCompleteError(error);
    } else {
      connected.tryComplete();
    }
  };
  callbacks.ended = [weak](std::exception_ptr error) {
    if (auto core = weak.lock()) core->ended(error);
  };
  LoopWork work;
  core->worker = std::make_unique<SshSessionWorker>(std::move(login), std::move(callbacks));
  co_await connected.future();
  co_return std::make_shared<SessionHandle>(std::move(core));
}

}  // namespace vessa
