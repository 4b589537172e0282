#pragma once

#include <functional>
#include <string>
#include <vector>

#include "core/providers/listenable.h"

namespace vessa {

// One cell of the screen as the emulator holds it.
struct TerminalCell {
  // 0 for an empty cell.
  char32_t codePoint = 0;
  // 2 for a wide character, 0 for the second half of one.
  int width = 1;
  // The OSC 8 target, empty for none.
  std::string hyperlink;
  bool operator==(const TerminalCell&) const = default;
};

// One buffer line; `softWrapped` when it runs on into the next without a
// line feed of its own.
struct TerminalRowSnapshot {
  std::vector<TerminalCell> cells;
  bool softWrapped = false;
  bool operator==(const TerminalRowSnapshot&) const = default;
};

// The cursor in buffer rows (the scroll-back counts) and columns.
struct TerminalCursor {
  long row = 0;
  long column = 0;
  bool operator==(const TerminalCursor&) const = default;
};

// What a terminal session drives: the emulator behind a terminal view. The
// owner feeds remote output in (colour queries already answered) and sets
// the callbacks that carry the user's input and size changes back out;
// listeners hear of every change of the screen. Main loop only.
class TerminalModel : public Listenable {
 public:
  using OutputCallback = std::function<void(const std::string& text)>;
  using ResizeCallback = std::function<void(int columns, int rows, int pixelWidth, int pixelHeight)>;

  // Remote output, in order.
  virtual void write(const std::string& text) = 0;
  // Columns and rows of the screen.
  virtual int viewWidth() const = 0;
  virtual int viewHeight() const = 0;
  // Whether a view has given the screen its real size; a session attaches
  // only after that, so no client joins a user's tmux at a made-up size.
  virtual bool sized() const { return true; }
  // Whether a view on screen gives this size, so the host's pane should
  // follow it; a model without a view leaves the user's windows alone.
  virtual bool followsView() const { return false; }

  // Buffer lines [first, first + count), as far as they exist.
  virtual std::vector<TerminalRowSnapshot> rows(long first, long count) const = 0;
  virtual TerminalCursor cursor() const = 0;
  // Lines in the buffer, scroll-back included; the first row of the screen
  // is lineCount() - viewHeight() once the screen is full.
  virtual long lineCount() const = 0;
  // Text the user pastes: bracketed when the program asked for it, and
  // sent on through `onOutput`.
  virtual void paste(const std::string& text) = 0;
  // Screen and scroll-back emptied, cursor home.
  virtual void clear() = 0;

  // Text the user typed, already encoded for the remote side.
  OutputCallback onOutput;
  ResizeCallback onResize;
  // The first real size arrived.
  std::function<void()> onSized;

 protected:
  void changed() { notifyListeners(); }
};

// The model of a container that shows no terminal (the host side, state
// tests): output goes nowhere and nothing is kept, at 80x24.
class DetachedTerminalModel final : public TerminalModel {
 public:
  void write(const std::string&) override {}
  int viewWidth() const override { return 80; }
  int viewHeight() const override { return 24; }
  std::vector<TerminalRowSnapshot> rows(long, long) const override { return {}; }
  TerminalCursor cursor() const override { return {}; }
  long lineCount() const override { return 0; }
  void paste(const std::string&) override {}
  void clear() override {}
};

}  // namespace vessa
