#pragma once

#include <gtkmm/widget.h>

#include <memory>
#include <string>
#include <vector>

#include "terminal/terminal_model.h"

typedef struct _VteTerminal VteTerminal;
typedef struct _GtkAdjustment GtkAdjustment;

namespace vessa::ui {

// A tab's emulator: a VTE terminal fed in memory (the remote side owns the
// PTY). What the user types, pastes or the terminal answers leaves through
// `onOutput`; its size follows the view it is shown in. One screen shows it
// at a time; the model outlives screens, as the tab does.
class VteTerminalModel final : public TerminalModel {
 public:
  // Lines kept above the screen; a tab's memory does not grow with output.
  static constexpr long kScrollbackLines = 10'000;

  VteTerminalModel();
  ~VteTerminalModel() override;
  VteTerminalModel(const VteTerminalModel&) = delete;
  VteTerminalModel& operator=(const VteTerminalModel&) = delete;

  void write(const std::string& text) override;
  int viewWidth() const override;
  int viewHeight() const override;
  bool sized() const override { return sized_; }
  bool followsView() const override { return true; }
  std::vector<TerminalRowSnapshot> rows(long first, long count) const override;
  TerminalCursor cursor() const override;
  long lineCount() const override;
  void paste(const std::string& text) override;
  void clear() override;

  // The view a screen holds while it shows this tab.
  Gtk::Widget& view() { return *view_; }
  VteTerminal* terminal() const;
  // The buffer row the view shows at its top (rows are numbered as
  // rows() and cursor() number them).
  long topRow() const;

 private:
  static void onCommit(VteTerminal* terminal, const char* text, unsigned size, void* self);
  static void onContentsChanged(VteTerminal* terminal, void* self);
  void onAllocated();
  static bool scrollsNothing(GtkAdjustment* adjustment);
  long shownTop() const;

  std::unique_ptr<Gtk::Widget> view_;
  bool sized_ = false;
  int columns_ = 0;
  int rows_ = 0;
};

}  // namespace vessa::ui
