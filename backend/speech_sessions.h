#pragma once

// The speech function's sessions on the server's loop: one per accepted
// socket and at most one per signed-in session (a newer socket of the same
// session ends the older). Each has a worker of its own that recognises its
// audio in arrival order, so the answers go out in the order of the frames
// that caused them. No audio or transcript is written anywhere but the socket.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "backend/realtime_access.h"
#include "backend/speech_script.h"
#include "core/async/clock.h"

namespace vessa::backend {

class RealtimeConnection;
struct RealtimeEvent;

struct SpeechLimits {
  // Audio a session may send in all; past it the session ends.
  Duration maxAudio = seconds(600);
  // A session that sends nothing while nothing of it is pending ends.
  Duration idleTimeout = seconds(30);
};

// Who a socket's bearer token stands for, checked on the store thread, and
// the script a scripted server answers with instead of recognising.
struct SpeechAccess {
  RealtimeAccess access;
  std::optional<SpeechScript> script;
};

class SpeechSessions {
 public:
  SpeechSessions(std::filesystem::path modelDir, SpeechLimits limits);
  ~SpeechSessions();
  SpeechSessions(const SpeechSessions&) = delete;
  SpeechSessions& operator=(const SpeechSessions&) = delete;

  using SocketId = std::uint64_t;
  // A socket whose caller was checked; the recogniser starts loading now.
  SocketId opened(std::shared_ptr<RealtimeConnection> connection, const SpeechAccess& access);
  void received(SocketId socket, std::string text);
  // Frames are JSON text: a binary one ends the session.
  void receivedBinary(SocketId socket);
  void closed(SocketId socket);
  // The sockets of sessions that ended (signed out, revoked) close.
  void deliver(const std::vector<RealtimeEvent>& events);
  // The socket's sign-in ended; it closes.
  void signInEnded(SocketId socket);

  std::size_t sessionCount() const;

  struct State;

 private:
  std::shared_ptr<State> state_;
};

}  // namespace vessa::backend
