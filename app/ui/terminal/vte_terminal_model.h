#pragma once

#include <gtkmm/widget.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "state/terminal_links/terminal_view_geometry.h"
#include "terminal/terminal_model.h"

typedef struct _VteTerminal VteTerminal;
typedef struct _GdkWindow GdkWindow;
typedef struct _GArray GArray;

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

  // The rows on screen with the background each cell is painted on (ARGB),
  // from buffer row `first` on.
  struct PaintedRows {
    long first = 0;
    std::vector<TerminalRowSnapshot> rows;
    std::vector<std::vector<std::uint32_t>> backgrounds;
  };
  // With `hyperlinks`, each printed cell carries its OSC 8 target, asked of
  // the view cell by cell: the emulator offers no other way to read them
  // back.
  PaintedRows paintedScreen(bool hyperlinks) const;
  // The grid as the view lays it out, in buffer rows as of the last read of
  // the screen; none before it is realized and sized.
  std::optional<TerminalViewGeometry> geometry() const;
  // The window the view takes pointer events through; none unrealized.
  GdkWindow* eventWindow() const;

 private:
  static void onCommit(VteTerminal* terminal, const char* text, unsigned size, void* self);
  static void onContentsChanged(VteTerminal* terminal, void* self);
  void onAllocated();
  std::vector<TerminalRowSnapshot> parseRows(const char* text, const GArray& attributes, long first, long count,
                                             std::vector<std::vector<std::uint32_t>>* backgrounds) const;
  // Notes which buffer row is at the screen's top; reads its rows too when
  // asked.
  PaintedRows readScreen(bool withRows) const;
  long rowOffset() const;
  void readHyperlinks(std::vector<TerminalRowSnapshot>& rows, long first) const;

  std::unique_ptr<Gtk::Widget> view_;
  bool sized_ = false;
  int columns_ = 0;
  int rows_ = 0;
  // Buffer row minus VTE's adjustment row.
  mutable long rowOffset_ = 0;
};

}  // namespace vessa::ui
