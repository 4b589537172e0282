#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/async/clock.h"
#include "core/base/errors.h"
#include "core/async/future.h"
#include "core/async/stream.h"
#include "core/async/task.h"
#include "domain/hosts/host_config.h"

namespace vessa {

namespace iroh_internal {
class IrohVdDatagramLink;
}

using Bytes = std::vector<std::uint8_t>;

// Errors of the SSH client. A state error says the session or channel is in
// no state for the request; a socket error says the byte link failed.
VESSA_DECLARE_ERROR(SshStateError, "ssh-state", "SSH state error")
// The transport is closed ("Transport is closed", "Connection closed"): the
// link is dead. A state error, so callers that catch those still see it.
class SshTransportClosedError : public SshStateError {
 public:
  using SshStateError::SshStateError;
  std::string_view kind() const noexcept override { return "ssh-transport-closed"; }
};
VESSA_DECLARE_ERROR(SshSocketError, "ssh-socket", "SSH socket error")
VESSA_DECLARE_ERROR(SshAuthenticationError, "ssh-auth", "SSH authentication failed")
// The server's host key is not the one recorded for the host; the message
// names the new fingerprint and the file to edit. The credential was not sent.
VESSA_DECLARE_ERROR(SshHostKeyError, "ssh-host-key", "SSH host key changed")
// The server refused to open another channel; the message is the refusal
// code, ": " and the server's text.
VESSA_DECLARE_ERROR(SshChannelsExhausted, "ssh-channels", "SSH channels exhausted")
// Any other failure of a channel (open refused, forward refused).
VESSA_DECLARE_ERROR(SshChannelError, "ssh-channel", "SSH channel error")

// Where bytes are written: a command's standard input, a forwarded socket.
class ByteSink {
 public:
  virtual ~ByteSink() = default;
  // Queues the bytes; they go out in order.
  virtual void add(Bytes bytes) = 0;
  // Ends the sending direction once the queued bytes are out.
  virtual void close() = 0;
  // Completes once the queue is below the sink's bound (fails when the far
  // end went away); a writer of much data awaits it between adds, so memory
  // stays bounded however slowly the far end reads.
  virtual Future<void> ready() { return Future<void>::fromValue(); }
};

struct RunWithInputResult {
  std::optional<int> exitCode;  // none when the other side reported none
  std::string stderrText;
  std::string stdoutText;
};

// A running command whose standard output is read as it comes.
class ExecStream {
 public:
  virtual ~ExecStream() = default;
  // Single subscription; ends when the command's output ends.
  virtual Stream<Bytes> stdoutStream() = 0;
  // Completes when the channel has ended.
  virtual Future<void> done() const = 0;
  // Ends the channel (or the child's input); stdoutStream then ends.
  virtual void close() = 0;
};

struct TerminalSize {
  int columns = 80;
  int rows = 24;
};

// A command in a pseudo-terminal.
class TerminalChannel {
 public:
  virtual ~TerminalChannel() = default;
  // The terminal's output, decoded as UTF-8 with malformed sequences replaced
  // (a sequence split between chunks is kept for the next chunk).
  virtual Stream<std::string> output() = 0;
  virtual void write(std::string text) = 0;
  // Like ByteSink::ready, for large pastes.
  virtual Future<void> ready() { return Future<void>::fromValue(); }
  virtual void resize(TerminalSize size) = 0;
  virtual Future<void> done() const = 0;
  virtual void close() = 0;
};

// A command whose standard input receives a byte stream (uploads).
class UploadSink {
 public:
  virtual ~UploadSink() = default;
  // Pipes the stream into standard input; completes when all of it was
  // written (fails when the command went away first).
  virtual Task<void> addStream(Stream<Bytes> bytes) = 0;
  // Closes standard input; the command's exit status, none when not reported.
  virtual Task<std::optional<int>> finish() = 0;
  // Stops the command at once.
  virtual void abort() = 0;
  // The command's standard error, trimmed; complete after finish().
  virtual std::string stderrText() const = 0;
};

// A byte pipe to host:port as seen from the host. Each direction ends on its
// own: the stream ends once the far end stopped sending, while the sink takes
// bytes until it is closed.
class ForwardChannel {
 public:
  virtual ~ForwardChannel() = default;
  virtual Stream<Bytes> stream() = 0;
  virtual ByteSink& sink() = 0;
  // Completes once both directions have ended, or on close().
  virtual Future<void> done() const = 0;
  // Destroys the channel at once.
  virtual void close() = 0;
};

// A command with its standard input open for writing while both outputs are
// read.
class DuplexExecSession {
 public:
  virtual ~DuplexExecSession() = default;
  virtual ByteSink& stdinSink() = 0;
  virtual Stream<Bytes> stdoutStream() = 0;
  virtual Stream<Bytes> stderrStream() = 0;
  // The exit status (none when the server sent none), once the channel has
  // closed and both outputs have ended.
  virtual Future<std::optional<int>> done() const = 0;
  virtual void close() = 0;
};

enum class SshHandleKind { session, local };

// An open link to one host. Every operation runs on the main loop; the work
// behind it does not block the loop. A non-zero exit status of `run` is not
// an error: host scripts report through their marker lines.
class SshHandle {
 public:
  virtual ~SshHandle() = default;

  // The video datagram link of the QUIC connection under this handle; none
  // on every other route. Set once by the route that made the handle.
  const std::shared_ptr<iroh_internal::IrohVdDatagramLink>& videoDatagram() const { return videoDatagram_; }
  void setVideoDatagram(std::shared_ptr<iroh_internal::IrohVdDatagramLink> link) { videoDatagram_ = std::move(link); }

  virtual SshHandleKind kind() const = 0;
  // Completes when the link has ended, normally or with an error.
  virtual Future<void> done() const = 0;
  virtual void close() = 0;

  // The command's standard output, decoded as UTF-8 with malformed sequences
  // replaced; standard error is dropped. Fails when the channel cannot be
  // opened or the link fails before the command ends.
  virtual Task<std::string> run(std::string command) = 0;
  // Runs the command with `input` (UTF-8) as its standard input, then closed.
  virtual Task<RunWithInputResult> runWithInput(std::string command, std::string input) = 0;
  virtual Task<std::shared_ptr<ExecStream>> openExecStream(std::string command) = 0;
  virtual Task<std::shared_ptr<TerminalChannel>> openPtyExec(std::string command, TerminalSize size) = 0;
  virtual Task<std::shared_ptr<UploadSink>> openUploadSink(std::string command) = 0;
  virtual Task<std::shared_ptr<ForwardChannel>> forward(std::string host, int port) = 0;

 private:
  std::shared_ptr<iroh_internal::IrohVdDatagramLink> videoDatagram_;
};

// The SSH client's handle, used on every network route. Only it has duplex
// exec, ping, recoverable read streams, active-stream leases and a close
// state; callers test for it and otherwise take their ordinary path.
class SshSessionHandle : public SshHandle {
 public:
  SshHandleKind kind() const override { return SshHandleKind::session; }

  virtual Task<std::shared_ptr<DuplexExecSession>> openDuplexExec(std::string command) = 0;
  // A round trip on the session itself; fails when the link is dead or the
  // limit passes.
  virtual Task<void> ping(Duration limit) = 0;
  // Like openExecStream, but a refused channel is tried once more after
  // 250 ms; a second refusal fails with SshChannelsExhausted. Its standard
  // error is read and discarded.
  virtual Task<std::shared_ptr<ExecStream>> openRecoverableReadStream(std::string command) = 0;
  // One more active stream until the returned release is first called; a
  // route upgrade does not replace a handle with active streams.
  virtual std::function<void()> retainActiveStream() = 0;
  virtual int activeStreams() const = 0;
  virtual bool isClosing() const = 0;
  virtual bool isClosed() const = 0;
};

// Turns a host and its credential into an open handle.
class SshConnector {
 public:
  virtual ~SshConnector() = default;
  virtual Task<std::shared_ptr<SshHandle>> connect(HostConfig host, std::string credential) = 0;
};

}  // namespace vessa
