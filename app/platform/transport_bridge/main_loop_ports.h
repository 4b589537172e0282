#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>

namespace vessa {

// Ports through which native libraries reach the main loop. A library posts a
// byte message to a port number from whatever thread produced it; the
// message is handed to the loop that opened the port and its handler runs
// there. The native bridges share this one mechanism.
class MainLoopPorts {
 public:
  using Handler = std::function<void(std::string_view message)>;

  static MainLoopPorts& instance();

  // A port of the current loop that takes any number of messages.
  int64_t open(Handler handler);
  // A port that takes exactly one message and then closes.
  int64_t openOneShot(Handler handler);
  // Later posts to a closed port fail; a message already on its way is dropped.
  void close(int64_t port);
  bool isOpen(int64_t port) const;

  // Any thread. False when the port is closed, so the poster can stop.
  bool post(int64_t port, const uint8_t* message, std::size_t length);
  // The posting function handed to the native libraries.
  static bool postToPort(int64_t port, const uint8_t* message, std::size_t length);

 private:
  MainLoopPorts() = default;
  void deliver(int64_t port, std::string_view message);
  struct State;
  State& state() const;
};

// A native library's cleanup that runs once when the process ends. The
// bridges of all native libraries share one slot: the first registration
// wins and later ones are refused, so at most one cleanup runs per process.
class NativeShutdownCleanup {
 public:
  static bool registerOnce(std::function<void()> cleanup);
  static bool isRegistered();
};

}  // namespace vessa
