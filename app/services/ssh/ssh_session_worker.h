#pragma once

#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "core/memory/unique_function.h"
#include "domain/hosts/host_config.h"
#include "services/ssh/ssh_handle.h"
#include "services/ssh/ssh_login.h"

namespace vessa {

class EventLoop;

struct SshChannelRequest {
  enum class Kind { exec, ptyExec, forward };
  Kind kind = Kind::exec;
  std::string command;
  TerminalSize size;
  std::string host;
  int port = 0;
};

// What happened on a channel since the last update, in this order.
struct SshChannelUpdate {
  bool opened = false;
  std::exception_ptr openError;
  Bytes stdoutBytes;
  Bytes stderrBytes;
  // Bytes of standard input handed to the transport so far.
  std::optional<std::uint64_t> written;
  std::optional<int> exitStatus;
  // A forward's far end sends nothing more (after the bytes above); the
  // channel stays open for writing until it closes.
  bool outputEnded = false;
  bool closed = false;
  // Why the channel ended, when not by its own end.
  std::exception_ptr closeError;
};

// Receives a channel's updates on the main loop.
class SshChannelListener {
 public:
  virtual ~SshChannelListener() = default;
  virtual void update(SshChannelUpdate update) = 0;
};

// The thread that owns one libssh session and all its channels. libssh
// blocks and is not thread-safe, so nothing else touches the session: the
// main loop posts requests here and gets every outcome back as a loop event.
class SshSessionWorker {
 public:
  struct Callbacks {
    // Once: null when logged in, else why not.
    UniqueFunction<void(std::exception_ptr)> connected;
    // Once, after a successful login: the link has ended; null when closed
    // on request.
    UniqueFunction<void(std::exception_ptr)> ended;
  };

  SshSessionWorker(SshLogin login, Callbacks callbacks);
  // Disconnects. A connect still in progress is cancelled and left to end on
  // its thread, which then reports nothing: the main loop never waits for a
  // server that does not answer.
  ~SshSessionWorker();
  SshSessionWorker(const SshSessionWorker&) = delete;
  SshSessionWorker& operator=(const SshSessionWorker&) = delete;

  // Thread-safe requests; ids are the caller's, unique per session.
  // False once the link has ended: nothing will answer. A request accepted
  // while the link ends is answered with the link's error.
  bool open(std::uint64_t id, SshChannelRequest request, std::shared_ptr<SshChannelListener> listener);
  // A keepalive request on the session itself, outside every channel, so
  // busy channels cannot hold it back; `answered` runs on the main loop with
  // null once the server replied, else with why the link ended. False once
  // the link has ended.
  bool ping(UniqueFunction<void(std::exception_ptr)> answered);
  // Why the link ended, null while it lives or when closed on request.
  std::exception_ptr endError();
  void write(std::uint64_t id, Bytes bytes);
  // The channel's consumer took this much of its output; the worker reads
  // ahead of its consumer only by a bound.
  void consumed(std::uint64_t id, std::uint64_t bytes);
  void sendEof(std::uint64_t id);
  void resize(std::uint64_t id, TerminalSize size);
  void close(std::uint64_t id);
  // Main loop only. Until the end is reported, the loop counts the worker as
  // work off the loop.
  void disconnect();

 private:
  struct Session;
  struct Shared;
  // False, dropping the request, once the worker took its last requests.
  bool post(UniqueFunction<void(Session&)> request);
  static void run(std::shared_ptr<Shared> shared, SshLogin login);

  std::shared_ptr<Shared> shared_;
  std::thread thread_;
};

}  // namespace vessa
