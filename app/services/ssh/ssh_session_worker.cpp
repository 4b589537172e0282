#include "services/ssh/ssh_session_worker.h"

#include <libssh/callbacks.h>
#include <libssh/libssh.h>
#include <libssh/server.h>  // ssh_send_keepalive
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <deque>
#include <map>
#include <mutex>
#include <vector>

#include "core/async/event_loop.h"
#include "core/base/log.h"
#include "services/ssh/ssh_login.h"
#include "services/ssh/ssh_owned.h"

namespace vessa {
namespace {

std::once_flag libsshInitialized;

// "Channel opening failure: channel 3 error (1) open failed" -> "1: open failed".
std::string refusalText(const std::string& message) {
  auto open = message.find("error (");
  if (open == std::string::npos) return message;
  auto close = message.find(") ", open);
  if (close == std::string::npos) return message;
  auto code = message.substr(open + 7, close - open - 7);
  return code + ": " + message.substr(close + 2);
}

// Output a channel's consumer has not taken yet, past which the worker leaves
// data in libssh: its window then stays shut and holds the sender back.
constexpr std::uint64_t kReadAhead = 2 << 20;

// A copy of the bytes libssh still holds at the head of a channel buffer.
// libssh offers them to the data callback again with each new packet, and
// drops them unreadable once the server closes the channel.
class HeldBytes {
 public:
  std::size_t size() const { return bytes_.size() - start_; }
  const std::uint8_t* data() const { return bytes_.data() + start_; }
  void append(const std::uint8_t* begin, const std::uint8_t* end) { bytes_.insert(bytes_.end(), begin, end); }
  void drop(std::size_t count) {
    start_ += count;
    if (start_ == bytes_.size()) {
      bytes_.clear();
      start_ = 0;
    } else if (start_ > bytes_.size() / 2) {
      bytes_.erase(bytes_.begin(), bytes_.begin() + static_cast<std::ptrdiff_t>(start_));
      start_ = 0;
    }
  }

 private:
  Bytes bytes_;
  std::size_t start_ = 0;
};

}  // namespace

struct SshSessionWorker::Session {
  struct Channel {
    std::uint64_t id = 0;
    SshChannelRequest request;
    std::shared_ptr<SshChannelListener> listener;
    SshChannelPtr channel;
    ssh_channel_callbacks_struct callbacks{};
    enum class Stage { opening, pty, exec, open } stage = Stage::opening;
    std::deque<Bytes> outgoing;
    std::size_t outgoingOffset = 0;
    std::uint64_t written = 0;
    bool eofWanted = false;
    bool eofSent = false;
    bool closeWanted = false;
    std::optional<TerminalSize> pendingResize;
    bool remoteEof = false;
    bool outputEndReported = false;
    bool remoteClosed = false;
    SshChannelUpdate pending;
    bool hasPending = false;
    // Output handed to the loop that its consumer has not acknowledged.
    std::uint64_t unacknowledged = 0;
    HeldBytes heldStdout;
    HeldBytes heldStderr;

    std::size_t room() const {
      const auto taken = unacknowledged + pending.stdoutBytes.size() + pending.stderrBytes.size();
      return taken >= kReadAhead ? 0 : static_cast<std::size_t>(kReadAhead - taken);
    }
    bool holding() const { return heldStdout.size() + heldStderr.size() > 0; }

    // A channel freed while the server has not closed it yet stays in the
    // session and may still report data, so it must forget this object first.
    void release() {
      if (!channel) return;
      ssh_remove_channel_callbacks(channel.get(), &callbacks);
      channel.reset();
    }
    ~Channel() { release(); }
  };

  EventLoop* loop = nullptr;
  // Bytes through the socket; the session reports into it until freed.
  ssh_counter_struct received{};
  // Declared before the channels, so that they and the event go before it.
  SshSessionPtr session;
  SshEventPtr event;
  bool disconnectWanted = false;
  bool ended = false;
  // What requests arriving after the end are answered with.
  std::exception_ptr endError;
  std::map<std::uint64_t, std::unique_ptr<Channel>> channels;
  using PingAnswer = UniqueFunction<void(std::exception_ptr)>;
  // Pings not sent yet, and those the request in flight answers.
  std::vector<PingAnswer> pingsWaiting;
  std::vector<PingAnswer> pingsSent;
  bool pingInFlight = false;
  std::uint64_t bytesBeforePing = 0;

  // The last update takes the listener along, so that it is never released
  // on this thread.
  void deliver(Channel& channel, bool last = false) {
    if (!channel.hasPending) return;
    channel.unacknowledged += channel.pending.stdoutBytes.size() + channel.pending.stderrBytes.size();
    auto listener = last ? std::move(channel.listener) : channel.listener;
    loop->postFromAnyThread([listener = std::move(listener), update = std::move(channel.pending)]() mutable {
      listener->update(std::move(update));
    });
    channel.pending = SshChannelUpdate{};
    channel.hasPending = false;
  }

  // Takes what the consumer has room for; the rest stays in libssh, which
  // offers it again from the same head with the next packet.
  static int onData(ssh_session, ssh_channel, void* data, uint32_t length, int isStderr, void* user) {
    auto& channel = *static_cast<Channel*>(user);
    auto* bytes = static_cast<const std::uint8_t*>(data);
    Bytes& target = isStderr ? channel.pending.stderrBytes : channel.pending.stdoutBytes;
    HeldBytes& held = isStderr ? channel.heldStderr : channel.heldStdout;
    if (held.size() == 0 && channel.room() >= length) {
      target.insert(target.end(), bytes, bytes + length);
      channel.hasPending = true;
      return static_cast<int>(length);
    }
    if (length > held.size()) held.append(bytes + held.size(), bytes + length);
    const auto take = std::min({held.size(), channel.room(), static_cast<std::size_t>(length)});
    if (take == 0) return 0;
    target.insert(target.end(), held.data(), held.data() + take);
    held.drop(take);
    channel.hasPending = true;
    return static_cast<int>(take);
  }

  // Moves held output on as the consumer makes room. While the channel is
  // open libssh must be told, so that it opens the window again.
  void releaseHeld(Channel& channel) {
    const bool open = !channel.remoteClosed && !ssh_channel_is_closed(channel.channel.get());
    for (int isStderr = 0; isStderr < 2; ++isStderr) {
      HeldBytes& held = isStderr ? channel.heldStderr : channel.heldStdout;
      const auto take = std::min(held.size(), channel.room());
      if (take == 0) continue;
      Bytes& target = isStderr ? channel.pending.stderrBytes : channel.pending.stdoutBytes;
      const auto before = target.size();
      target.resize(before + take);
      int read = open ? ssh_channel_read_nonblocking(channel.channel.get(), target.data() + before,
                                                     static_cast<uint32_t>(take), isStderr)
                      : SSH_ERROR;
      if (read < 0) {
        std::copy(held.data(), held.data() + take, target.begin() + static_cast<std::ptrdiff_t>(before));
        read = static_cast<int>(take);
      }
      target.resize(before + static_cast<std::size_t>(read));
      held.drop(static_cast<std::size_t>(read));
      if (read > 0) channel.hasPending = true;
    }
  }
  static void onExitStatus(ssh_session, ssh_channel, int status, void* user) {
    auto& channel = *static_cast<Channel*>(user);
    channel.pending.exitStatus = status;
    channel.hasPending = true;
  }
  static void onEof(ssh_session, ssh_channel, void* user) { static_cast<Channel*>(user)->remoteEof = true; }
  static void onClose(ssh_session, ssh_channel, void* user) { static_cast<Channel*>(user)->remoteClosed = true; }

  std::exception_ptr sessionError() const {
    std::string message = ssh_get_error(session.get());
    if (message.empty() || message.find("disconnected") != std::string::npos ||
        message.find("closed") != std::string::npos) {
      const std::string detail = message.empty() ? "" : ": " + message;
      return std::make_exception_ptr(SshTransportClosedError("Connection closed" + detail));
    }
    return std::make_exception_ptr(SshSocketError(message));
  }

  bool alive() const { return (ssh_get_status(session.get()) & (SSH_CLOSED | SSH_CLOSED_ERROR)) == 0; }

  void answerPings(std::vector<PingAnswer>& pings, const std::exception_ptr& error) {
    for (auto& answer : pings) {
      loop->postFromAnyThread([answer = std::move(answer), error]() mutable { answer(error); });
    }
    pings.clear();
  }

  // The keepalive request asks for a reply, which libssh drops unseen; any
  // bytes after it show the server still answers. The worker reads the socket
  // as data comes, so only bytes already on the wire can predate the request.
  void advancePing() {
    if (pingInFlight) {
      if (received.in_bytes == bytesBeforePing) return;
      pingInFlight = false;
      answerPings(pingsSent, nullptr);
    }
    if (pingsWaiting.empty() || !alive()) return;
    pingsSent = std::move(pingsWaiting);
    pingsWaiting.clear();
    bytesBeforePing = received.in_bytes;
    pingInFlight = true;
    ssh_send_keepalive(session.get());
  }

  void addPing(PingAnswer answer) {
    if (ended) {
      std::vector<PingAnswer> late;
      late.push_back(std::move(answer));
      answerPings(late, endError);
      return;
    }
    pingsWaiting.push_back(std::move(answer));
  }

  void finish(Channel& channel, std::exception_ptr error) {
    if (channel.stage != Channel::Stage::open) {
      channel.pending.openError =
          error ? error : std::make_exception_ptr(SshTransportClosedError("Transport is closed"));
    } else {
      channel.pending.closed = true;
      channel.pending.closeError = error;
    }
    channel.hasPending = true;
    channel.release();
    deliver(channel, true);
  }

  // A channel request's answer: true when granted (the channel moves on to
  // `next`); a refusal ends the channel.
  bool requestDone(Channel& channel, int rc, const char* what, Channel::Stage next) {
    if (rc == SSH_AGAIN) return false;
    if (rc != SSH_OK) {
      finish(channel, std::make_exception_ptr(SshChannelError(std::string(what) + " request refused: " +
                                                              ssh_get_error(session.get()))));
      return false;
    }
    channel.stage = next;
    return true;
  }

  // Moves a channel as far as it can go without blocking; false once it has
  // ended (and was reported).
  bool advance(Channel& channel) {
    using Stage = Channel::Stage;
    if (channel.closeWanted) {
      if (channel.stage == Stage::open) {
        finish(channel, nullptr);
      } else {
        finish(channel, std::make_exception_ptr(SshChannelError("Channel closed before it opened")));
      }
      return false;
    }
    if (channel.stage == Stage::opening) {
      int rc = channel.request.kind == SshChannelRequest::Kind::forward
                   ? ssh_channel_open_forward(channel.channel.get(), channel.request.host.c_str(), channel.request.port,
                                              "127.0.0.1", 0)
                   : ssh_channel_open_session(channel.channel.get());
      if (rc == SSH_AGAIN) return true;
      if (rc != SSH_OK) {
        std::string message = ssh_get_error(session.get());
        std::exception_ptr error;
        if (!alive() || ssh_get_error_code(session.get()) == SSH_FATAL) {
          error = sessionError();
        } else if (channel.request.kind == SshChannelRequest::Kind::forward) {
          error = std::make_exception_ptr(SshChannelError("Forward to " + channel.request.host + ":" +
                                                          std::to_string(channel.request.port) +
                                                          " refused: " + refusalText(message)));
        } else {
          error = std::make_exception_ptr(SshChannelsExhausted(refusalText(message)));
        }
        finish(channel, error);
        return false;
      }
      channel.stage = channel.request.kind == SshChannelRequest::Kind::ptyExec ? Stage::pty
                      : channel.request.kind == SshChannelRequest::Kind::exec  ? Stage::exec
                                                                               : Stage::open;
      if (channel.stage == Stage::open) {
        channel.pending.opened = true;
        channel.hasPending = true;
      }
    }
    if (channel.stage == Stage::pty) {
      int rc = ssh_channel_request_pty_size(channel.channel.get(), "xterm-256color", channel.request.size.columns,
                                            channel.request.size.rows);
      if (!requestDone(channel, rc, "PTY", Stage::exec)) return rc == SSH_AGAIN;
    }
    if (channel.stage == Stage::exec) {
      int rc = ssh_channel_request_exec(channel.channel.get(), channel.request.command.c_str());
      if (!requestDone(channel, rc, "Exec", Stage::open)) return rc == SSH_AGAIN;
      channel.pending.opened = true;
      channel.hasPending = true;
    }
    if (channel.pendingResize) {
      ssh_channel_change_pty_size(channel.channel.get(), channel.pendingResize->columns, channel.pendingResize->rows);
      channel.pendingResize.reset();
    }
    bool wrote = false;
    while (!channel.outgoing.empty() && !channel.remoteClosed) {
      const Bytes& front = channel.outgoing.front();
      auto left = front.size() - channel.outgoingOffset;
      int n = ssh_channel_write(channel.channel.get(), front.data() + channel.outgoingOffset, static_cast<uint32_t>(left));
      if (n == SSH_ERROR) {
        finish(channel, alive() ? std::make_exception_ptr(SshChannelError(std::string("Write failed: ") +
                                                                          ssh_get_error(session.get())))
                                : sessionError());
        return false;
      }
      if (n <= 0) break;  // the remote window is full; its adjustment wakes us
      wrote = true;
      channel.written += static_cast<std::uint64_t>(n);
      channel.outgoingOffset += static_cast<std::size_t>(n);
      if (channel.outgoingOffset == front.size()) {
        channel.outgoing.pop_front();
        channel.outgoingOffset = 0;
      }
    }
    if (wrote) {
      channel.pending.written = channel.written;
      channel.hasPending = true;
    }
    if (channel.eofWanted && !channel.eofSent && channel.outgoing.empty() && !channel.remoteClosed) {
      if (ssh_channel_send_eof(channel.channel.get()) == SSH_OK) channel.eofSent = true;
    }
    releaseHeld(channel);
    if (channel.holding()) {
      // Closed or not, the channel ends only after its consumer took all.
      deliver(channel);
      return true;
    }
    // A forward's far socket closed: the server sends EOF but keeps the
    // channel open until ours, so its reader learns the end only from this.
    // A command's output ends with the close instead, its exit status coming
    // between the two.
    const bool isForward = channel.request.kind == SshChannelRequest::Kind::forward;
    if (isForward && channel.remoteEof && !channel.outputEndReported) {
      channel.outputEndReported = true;
      channel.pending.outputEnded = true;
      channel.hasPending = true;
    }
    if (channel.remoteClosed || ssh_channel_is_closed(channel.channel.get())) {
      // libssh also calls a channel closed when the whole session failed.
      finish(channel, channel.remoteClosed || alive() ? nullptr : sessionError());
      return false;
    }
    deliver(channel);
    return true;
  }

  void advanceAll() {
    for (auto it = channels.begin(); it != channels.end();) {
      if (advance(*it->second)) {
        ++it;
      } else {
        it = channels.erase(it);
      }
    }
  }

  void failAll(const std::exception_ptr& error) {
    for (auto& [id, channel] : channels) finish(*channel, error);
    channels.clear();
    answerPings(pingsSent, error);
    answerPings(pingsWaiting, error);
  }

  void addChannel(std::uint64_t id, SshChannelRequest request, std::shared_ptr<SshChannelListener> listener) {
    auto channel = std::make_unique<Channel>();
    channel->id = id;
    channel->request = std::move(request);
    channel->listener = std::move(listener);
    if (!ended) channel->channel.reset(ssh_channel_new(session.get()));
    if (!channel->channel) {
      channel->pending.openError =
          ended && endError ? endError : std::make_exception_ptr(SshTransportClosedError("Transport is closed"));
      channel->hasPending = true;
      deliver(*channel, true);
      return;
    }
    ssh_callbacks_init(&channel->callbacks);
    channel->callbacks.userdata = channel.get();
    channel->callbacks.channel_data_function = &Session::onData;
    channel->callbacks.channel_exit_status_function = &Session::onExitStatus;
    channel->callbacks.channel_eof_function = &Session::onEof;
    channel->callbacks.channel_close_function = &Session::onClose;
    ssh_add_channel_callbacks(channel->channel.get(), &channel->callbacks);
    channels.emplace(id, std::move(channel));
  }

  Channel* find(std::uint64_t id) {
    auto it = channels.find(id);
    return it == channels.end() ? nullptr : it->second.get();
  }
};

// What the worker's thread shares with the main loop. The thread holds it
// too, so that a thread left to finish a cancelled connect touches nothing
// the worker owned.
struct SshSessionWorker::Shared {
  EventLoop* loop = nullptr;
  Callbacks callbacks;
  int wakeFd = -1;
  std::mutex mutex;
  std::deque<UniqueFunction<void(Session&)>> requests;
  bool stopped = false;
  std::exception_ptr endError;
  // Set when the worker went away: the thread then reports nothing.
  bool abandoned = false;
  // Until the login is over; the socket being dialed or logged in on.
  bool connecting = true;
  int loginSocket = -1;
  // Main loop only. From a disconnect until the end is reported (or the
  // worker goes), the thread still posts to the loop, which counts it as
  // work off the loop: a driver that waits for that to settle before ending
  // the loop never leaves the thread posting into a loop that is gone.
  bool closeCounted = false;

  ~Shared() { ::close(wakeFd); }

  void countClose() {
    if (closeCounted) return;
    closeCounted = true;
    loop->beginExternalWork();
  }
  void closeSettled() {
    if (!closeCounted) return;
    closeCounted = false;
    loop->endExternalWork();
  }

  void wake() {
    std::uint64_t one = 1;
    [[maybe_unused]] auto ignored = ::write(wakeFd, &one, sizeof(one));
  }
  // Posts to the loop unless the worker went away; the lock keeps the
  // worker's destructor from passing in between.
  void report(UniqueFunction<void()> callback) {
    std::lock_guard lock(mutex);
    if (!abandoned) loop->postFromAnyThread(std::move(callback));
  }
  bool isAbandoned() {
    std::lock_guard lock(mutex);
    return abandoned;
  }
};

SshSessionWorker::SshSessionWorker(SshLogin login, Callbacks callbacks) : shared_(std::make_shared<Shared>()) {
  std::call_once(libsshInitialized, [] { ssh_init(); });
  shared_->loop = &EventLoop::current();
  shared_->callbacks = std::move(callbacks);
  shared_->wakeFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  thread_ = std::thread([shared = shared_, login = std::move(login)]() mutable { run(shared, std::move(login)); });
}

SshSessionWorker::~SshSessionWorker() {
  disconnect();
  bool connecting = false;
  {
    std::lock_guard lock(shared_->mutex);
    shared_->abandoned = true;
    connecting = shared_->connecting;
    // Ends a key exchange or login that waits on a silent server.
    if (connecting && shared_->loginSocket >= 0) ::shutdown(shared_->loginSocket, SHUT_RDWR);
  }
  shared_->wake();
  shared_->closeSettled();
  if (!thread_.joinable()) return;
  // A dial may still sit in name resolution, which nothing interrupts.
  if (connecting) {
    thread_.detach();
  } else {
    thread_.join();
  }
}

bool SshSessionWorker::post(UniqueFunction<void(Session&)> request) {
  {
    // Checked and queued at once: a request queued after the worker's last
    // pass would never be answered, and its listener would keep the session.
    std::lock_guard lock(shared_->mutex);
    if (shared_->stopped) return false;
    shared_->requests.push_back(std::move(request));
  }
  shared_->wake();
  return true;
}

bool SshSessionWorker::open(std::uint64_t id, SshChannelRequest request,
                            std::shared_ptr<SshChannelListener> listener) {
  return post([id, request = std::move(request), listener = std::move(listener)](Session& session) mutable {
    session.addChannel(id, std::move(request), std::move(listener));
  });
}

bool SshSessionWorker::ping(UniqueFunction<void(std::exception_ptr)> answered) {
  return post([answered = std::move(answered)](Session& session) mutable { session.addPing(std::move(answered)); });
}

std::exception_ptr SshSessionWorker::endError() {
  std::lock_guard lock(shared_->mutex);
  return shared_->endError;
}

void SshSessionWorker::write(std::uint64_t id, Bytes bytes) {
  if (bytes.empty()) return;
  post([id, bytes = std::move(bytes)](Session& session) mutable {
    if (auto* channel = session.find(id); channel && !channel->eofWanted) channel->outgoing.push_back(std::move(bytes));
  });
}

void SshSessionWorker::consumed(std::uint64_t id, std::uint64_t bytes) {
  post([id, bytes](Session& session) {
    if (auto* channel = session.find(id)) channel->unacknowledged -= std::min(bytes, channel->unacknowledged);
  });
}

void SshSessionWorker::sendEof(std::uint64_t id) {
  post([id](Session& session) {
    if (auto* channel = session.find(id)) channel->eofWanted = true;
  });
}

void SshSessionWorker::resize(std::uint64_t id, TerminalSize size) {
  post([id, size](Session& session) {
    if (auto* channel = session.find(id)) channel->pendingResize = size;
  });
}

void SshSessionWorker::close(std::uint64_t id) {
  post([id](Session& session) {
    if (auto* channel = session.find(id)) channel->closeWanted = true;
  });
}

void SshSessionWorker::disconnect() {
  if (post([](Session& session) { session.disconnectWanted = true; })) shared_->countClose();
}

void SshSessionWorker::run(std::shared_ptr<Shared> shared, SshLogin login) {
  Session state;
  state.loop = shared->loop;
  state.session.reset(ssh_new());
  std::exception_ptr failure;
  auto cancelled = [&shared] { return shared->isAbandoned(); };
  // Ours to close, once; libssh closes only the duplicate it is handed.
  int socket = login.socket.value_or(-1);
  int handed = -1;
  if (!state.session) {
    failure = std::make_exception_ptr(SshStateError("Could not create an SSH session"));
  } else {
    try {
      if (socket < 0) socket = dialHost(login.host, login.timeoutSeconds, shared->wakeFd, cancelled);
      {
        std::lock_guard lock(shared->mutex);
        shared->loginSocket = socket;
        if (shared->abandoned) ::shutdown(socket, SHUT_RDWR);
      }
      logIn(state.session.get(), login, socket, handed);
      if (cancelled()) throw SshStateError("SSH connect cancelled");
    } catch (...) {
      failure = std::current_exception();
    }
  }
  login.credential.assign(login.credential.size(), '\0');
  {
    std::lock_guard lock(shared->mutex);
    shared->connecting = false;
    shared->loginSocket = -1;
    if (failure) shared->stopped = true;
  }
  shared->report([callback = std::move(shared->callbacks.connected), failure]() mutable { callback(failure); });
  if (failure) {
    if (state.session) {
      ssh_disconnect(state.session.get());
      state.session.reset();
    }
    if (socket >= 0) {
      releaseHandedSocket(handed, socket);
      ::close(socket);
    }
    return;
  }

  ssh_set_counters(state.session.get(), &state.received, nullptr);
  ssh_set_blocking(state.session.get(), 0);
  state.event.reset(ssh_event_new());
  ssh_event_add_session(state.event.get(), state.session.get());
  auto drainWakeups = [](socket_t fd, int, void*) -> int {
    std::uint64_t count = 0;
    [[maybe_unused]] auto ignored = ::read(fd, &count, sizeof(count));
    return 0;
  };
  ssh_event_add_fd(state.event.get(), shared->wakeFd, POLLIN, drainWakeups, nullptr);

  std::exception_ptr endError;
  while (true) {
    std::deque<UniqueFunction<void(Session&)>> requests;
    {
      std::lock_guard lock(shared->mutex);
      requests.swap(shared->requests);
    }
    for (auto& request : requests) request(state);
    if (state.disconnectWanted) break;
    state.advancePing();
    state.advanceAll();
    if (!state.alive()) {
      endError = state.sessionError();
      break;
    }
    // The timeout only guards against a missed wakeup; every change we wait
    // for arrives on the socket or the wakeup descriptor.
    ssh_event_dopoll(state.event.get(), 1000);
    state.advancePing();
    state.advanceAll();
    if (!state.alive()) {
      endError = state.sessionError();
      break;
    }
  }
  state.failAll(endError ? endError : std::make_exception_ptr(SshTransportClosedError("Transport is closed")));
  // Requests that raced with the end still get their answer.
  state.ended = true;
  state.endError = endError;
  std::deque<UniqueFunction<void(Session&)>> late;
  {
    std::lock_guard lock(shared->mutex);
    shared->stopped = true;
    shared->endError = endError;
    late.swap(shared->requests);
  }
  for (auto& request : late) request(state);
  ssh_event_remove_fd(state.event.get(), shared->wakeFd);
  ssh_event_remove_session(state.event.get(), state.session.get());
  state.event.reset();
  ssh_disconnect(state.session.get());
  state.session.reset();
  releaseHandedSocket(handed, socket);
  ::close(socket);
  shared->report([shared, callback = std::move(shared->callbacks.ended), endError]() mutable {
    shared->closeSettled();
    callback(endError);
  });
}

}  // namespace vessa
