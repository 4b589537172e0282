#include "ui/terminal/vte_terminal_model.h"

#include <vte/vte.h>

#include <algorithm>

#include "core/memory/gobject_ptr.h"
#include "terminal/terminal_paste.h"

namespace vessa::ui {
namespace {

// The character at `at` and its length in bytes; a broken sequence reads
// as U+FFFD one byte long.
char32_t decodeAt(const char* text, std::size_t size, std::size_t at, std::size_t& length) {
  const gunichar code = g_utf8_get_char_validated(text + at, static_cast<gssize>(size - at));
  if (code == static_cast<gunichar>(-1) || code == static_cast<gunichar>(-2)) {
    length = 1;
    return U'\uFFFD';
  }
  length = static_cast<std::size_t>(g_utf8_next_char(text + at) - (text + at));
  return static_cast<char32_t>(code);
}

}  // namespace

VteTerminalModel::VteTerminalModel() {
  GtkWidget* widget = vte_terminal_new();
  view_.reset(Glib::wrap(widget));
  auto* vte = VTE_TERMINAL(widget);
  vte_terminal_set_scrollback_lines(vte, kScrollbackLines);
  vte_terminal_set_allow_hyperlink(vte, TRUE);
  vte_terminal_set_cursor_shape(vte, VTE_CURSOR_SHAPE_BLOCK);
  vte_terminal_set_cursor_blink_mode(vte, VTE_CURSOR_BLINK_OFF);
  vte_terminal_set_clear_background(vte, FALSE);
  vte_terminal_set_cell_height_scale(vte, 1.2);
  vte_terminal_set_scroll_on_output(vte, FALSE);
  vte_terminal_set_scroll_on_keystroke(vte, TRUE);
  vte_terminal_set_audible_bell(vte, FALSE);
  g_signal_connect(widget, "commit", G_CALLBACK(&VteTerminalModel::onCommit), this);
  g_signal_connect(widget, "contents-changed", G_CALLBACK(&VteTerminalModel::onContentsChanged), this);
  g_signal_connect(widget, "cursor-moved", G_CALLBACK(&VteTerminalModel::onContentsChanged), this);
  view_->signal_size_allocate().connect([this](Gtk::Allocation&) { onAllocated(); }, true);
  view_->show();
}

VteTerminalModel::~VteTerminalModel() {
  // No callback of a signal may reach this object while the view goes.
  g_signal_handlers_disconnect_by_data(view_->gobj(), this);
  onOutput = nullptr;
  onResize = nullptr;
  onSized = nullptr;
}

VteTerminal* VteTerminalModel::terminal() const { return VTE_TERMINAL(view_->gobj()); }

void VteTerminalModel::write(const std::string& text) {
  if (text.empty()) return;
  vte_terminal_feed(terminal(), text.data(), static_cast<gssize>(text.size()));
}

int VteTerminalModel::viewWidth() const { return sized_ ? columns_ : 80; }
int VteTerminalModel::viewHeight() const { return sized_ ? rows_ : 24; }

void VteTerminalModel::onAllocated() {
  const int columns = static_cast<int>(vte_terminal_get_column_count(terminal()));
  const int rows = static_cast<int>(vte_terminal_get_row_count(terminal()));
  if (columns <= 0 || rows <= 0) return;
  // GTK's first allocation of an unshown widget is 1x1; a screen of one
  // cell is no size to attach at.
  if (view_->get_allocated_width() <= 1 || view_->get_allocated_height() <= 1) return;
  if (sized_ && columns == columns_ && rows == rows_) return;
  const bool first = !sized_;
  sized_ = true;
  columns_ = columns;
  rows_ = rows;
  if (onResize) {
    onResize(columns, rows, view_->get_allocated_width(), view_->get_allocated_height());
  }
  if (first && onSized) onSized();
}

void VteTerminalModel::onCommit(VteTerminal*, const char* text, unsigned size, void* self) {
  auto* model = static_cast<VteTerminalModel*>(self);
  if (model->onOutput && size > 0) model->onOutput(std::string(text, size));
}

void VteTerminalModel::onContentsChanged(VteTerminal*, void* self) { static_cast<VteTerminalModel*>(self)->changed(); }

long VteTerminalModel::lineCount() const {
  auto* adjustment = gtk_scrollable_get_vadjustment(GTK_SCROLLABLE(view_->gobj()));
  if (adjustment == nullptr) return rows_;
  if (!scrollsNothing(adjustment)) {
    // VTE's adjustment counts rows: its upper end is the last buffer line.
    return static_cast<long>(gtk_adjustment_get_upper(adjustment));
  }
  return shownTop() + vte_terminal_get_row_count(terminal());
}

long VteTerminalModel::topRow() const {
  auto* adjustment = gtk_scrollable_get_vadjustment(GTK_SCROLLABLE(view_->gobj()));
  if (adjustment == nullptr) return 0;
  return scrollsNothing(adjustment) ? shownTop() : static_cast<long>(gtk_adjustment_get_value(adjustment));
}

// With nothing to scroll the adjustment no longer says where the screen is:
// on the alternate screen (tmux draws there) it spans the screen alone while
// rows keep their buffer numbers.
bool VteTerminalModel::scrollsNothing(GtkAdjustment* adjustment) {
  return gtk_adjustment_get_upper(adjustment) - gtk_adjustment_get_lower(adjustment) <=
         gtk_adjustment_get_page_size(adjustment);
}

// The buffer row of the first row shown, from what VTE displays.
long VteTerminalModel::shownTop() const {
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  GArrayPtr attributes(g_array_new(FALSE, FALSE, sizeof(VteCharAttributes)));
  GlibString text(vte_terminal_get_text(terminal(), nullptr, nullptr, attributes.get()));
  if (!text || attributes->len == 0) return 0;
  return g_array_index(attributes.get(), VteCharAttributes, 0).row;
  G_GNUC_END_IGNORE_DEPRECATIONS
}

TerminalCursor VteTerminalModel::cursor() const {
  glong column = 0;
  glong row = 0;
  vte_terminal_get_cursor_position(terminal(), &column, &row);
  return {row, column};
}

std::vector<TerminalRowSnapshot> VteTerminalModel::rows(long first, long count) const {
  std::vector<TerminalRowSnapshot> rows;
  if (count <= 0) return rows;
  const long columns = vte_terminal_get_column_count(terminal());
  if (columns <= 0) return rows;
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  GArrayPtr attributes(g_array_new(FALSE, FALSE, sizeof(VteCharAttributes)));
  GlibString text(vte_terminal_get_text_range(terminal(), first, 0, first + count - 1, columns - 1, nullptr, nullptr,
                                              attributes.get()));
  G_GNUC_END_IGNORE_DEPRECATIONS
  if (!text) return rows;
  rows.resize(static_cast<std::size_t>(count));
  for (auto& row : rows) row.softWrapped = true;
  const char* bytes = text.get();
  const std::size_t size = std::char_traits<char>::length(bytes);
  for (std::size_t at = 0; at < size;) {
    std::size_t length = 1;
    const char32_t code = decodeAt(bytes, size, at, length);
    if (at >= attributes->len) break;
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    const auto& attribute = g_array_index(attributes.get(), VteCharAttributes, at);
    const long row = attribute.row - first;
    const long column = attribute.column;
    const int width = static_cast<int>(attribute.columns);
    G_GNUC_END_IGNORE_DEPRECATIONS
    at += length;
    if (row < 0 || row >= count) continue;
    auto& line = rows[static_cast<std::size_t>(row)];
    // A line ended by a line feed of its own is no soft wrap.
    if (code == U'\n') {
      line.softWrapped = false;
      continue;
    }
    if (column < 0 || column >= columns) continue;
    // Cells VTE left out (after a wide character) stay empty.
    line.cells.resize(static_cast<std::size_t>(column));
    line.cells.push_back({code, std::max(width, 1), {}});
    // The second half of a wide character.
    for (int extra = 1; extra < width; ++extra) line.cells.push_back({0, 0, {}});
  }
  return rows;
}

void VteTerminalModel::paste(const std::string& text) {
  const std::string safe = pasteSafeText(text);
  if (safe.empty()) return;
  // VTE brackets the paste when the program asked for it and commits it.
  vte_terminal_paste_text(terminal(), safe.c_str());
}

void VteTerminalModel::clear() { vte_terminal_reset(terminal(), TRUE, TRUE); }

}  // namespace vessa::ui
