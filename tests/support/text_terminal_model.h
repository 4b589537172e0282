#pragma once

#include <string>
#include <vector>

#include "terminal/terminal_model.h"

namespace vessa::test {

// A terminal that keeps the bytes it was fed and the texts pasted into it,
// for checks of what a session delivers without drawing a screen; 80x24.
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
    pastes_.push_back(text);
    if (onOutput) onOutput(text);
  }
  void clear() override { received_.clear(); }

  const std::string& received() const { return received_; }
  // Each text pasted, in order.
  const std::vector<std::string>& pastes() const { return pastes_; }

 private:
  std::string received_;
  std::vector<std::string> pastes_;
};

}  // namespace vessa::test
