#pragma once

#include <functional>
#include <string>
#include <vector>

namespace vessa {

// What a terminal session drives: the emulator behind a terminal view. The
// owner feeds remote output in and sets the callbacks that carry the user's
// input, size changes and unhandled operating-system commands back out.
// Main loop only.
class TerminalModel {
 public:
  using OutputCallback = std::function<void(const std::string& text)>;
  using ResizeCallback = std::function<void(int columns, int rows, int pixelWidth, int pixelHeight)>;
  using PrivateCommandCallback = std::function<void(const std::string& code, const std::vector<std::string>& args)>;

  virtual ~TerminalModel() = default;

  // Remote output, in order.
  virtual void write(const std::string& text) = 0;
  virtual int viewWidth() const = 0;
  virtual int viewHeight() const = 0;

  // Text the user typed, already encoded for the remote side.
  OutputCallback onOutput;
  ResizeCallback onResize;
  PrivateCommandCallback onPrivateCommand;
};

// Stands in for the emulator until a view draws one: keeps what it was sent
// on a fixed 80x24 view.
class RecordingTerminalModel final : public TerminalModel {
 public:
  void write(const std::string& text) override { received_ += text; }
  int viewWidth() const override { return 80; }
  int viewHeight() const override { return 24; }

  const std::string& received() const { return received_; }

 private:
  std::string received_;
};

}  // namespace vessa
