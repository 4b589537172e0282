#pragma once

#include <string>
#include <vector>

#include "terminal/terminal_model.h"

namespace vessa::test {

// A terminal that keeps the bytes it was fed, for checks of what a session
// delivers to its screen without drawing one; 80x24.
class TextTerminalModel final : public TerminalModel {
 public:
  void write(const std::string& text) override {
    received_ += text;
    changed();
  }
  int viewWidth() const override { return 80; }
  int viewHeight() const override { return 24; }
  std::vector<TerminalRowSnapshot> rows(long, long) const override { return {}; }
  TerminalCursor cursor() const override { return {}; }
  long lineCount() const override { return 0; }
  void paste(const std::string& text) override {
    if (onOutput) onOutput(text);
  }
  void clear() override { received_.clear(); }

  const std::string& received() const { return received_; }

 private:
  std::string received_;
};

}  // namespace vessa::test
