#pragma once

// A viewer's end of the display stream on a plain socket to 127.0.0.1,
// reading and writing the frames by hand, so a test sees what the host
// really sent. Non-blocking after connecting: poll it from runUntil.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

#include "core/text/json.h"

namespace vessa {
class EventLoop;
}

namespace vessa::test {

// Runs `loop` until `done` holds, for at most 30 s of real time and without
// moving its clock. Loopback bytes may reach the other socket a moment after
// they were written, when the kernel defers delivery, so a driver that
// jumps to the next timer once the loop is idle would look too early.
bool settleOnLoop(EventLoop& loop, const std::function<bool()>& done);

class DisplayViewer {
 public:
  struct Frame {
    std::uint8_t type = 0;  // 0 control, 1 video, 2 audio, 3 video chunk
    std::vector<std::uint8_t> payload;
  };

  // Connects at once; a refused port leaves it ended.
  explicit DisplayViewer(int port);
  ~DisplayViewer();
  DisplayViewer(const DisplayViewer&) = delete;
  DisplayViewer& operator=(const DisplayViewer&) = delete;

  void send(const Json& control);
  // Protocol 2 without capabilities: video arrives as whole frames.
  void sendHello();

  // Takes what has arrived; call it from a runUntil condition.
  void poll();
  // The host closed (or reset) the connection.
  bool ended() const { return ended_; }

  const std::vector<Frame>& frames() const { return frames_; }
  // The control messages, in order.
  std::vector<Json> controls() const;
  std::vector<Json> controlsWith(std::string_view op) const;
  std::size_t videoFrames() const;

 private:
  int fd_ = -1;
  bool ended_ = false;
  std::vector<std::uint8_t> pending_;
  std::vector<Frame> frames_;
};

}  // namespace vessa::test
