#include "ui/terminal/vte_terminal_model.h"

#include <vte/vte.h>

#include <algorithm>

#include "core/memory/gobject_ptr.h"
#include "terminal/terminal_paste.h"
#include "ui/kit/gdk_owned.h"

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

std::uint32_t argbOf(const PangoColor& color) {
  return 0xFF000000u | (static_cast<std::uint32_t>(color.red >> 8) << 16) |
         (static_cast<std::uint32_t>(color.green >> 8) << 8) | static_cast<std::uint32_t>(color.blue >> 8);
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
  return static_cast<long>(gtk_adjustment_get_upper(adjustment)) + rowOffset();
}

long VteTerminalModel::topRow() const {
  auto* adjustment = gtk_scrollable_get_vadjustment(GTK_SCROLLABLE(view_->gobj()));
  return (adjustment != nullptr ? static_cast<long>(gtk_adjustment_get_value(adjustment)) : 0) + rowOffset();
}

long VteTerminalModel::rowOffset() const {
  readScreen(false);
  return rowOffset_;
}

TerminalCursor VteTerminalModel::cursor() const {
  glong column = 0;
  glong row = 0;
  vte_terminal_get_cursor_position(terminal(), &column, &row);
  return {row, column};
}

std::vector<TerminalRowSnapshot> VteTerminalModel::rows(long first, long count) const {
  const long columns = vte_terminal_get_column_count(terminal());
  if (count <= 0 || columns <= 0) return {};
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  GArrayPtr attributes(g_array_new(FALSE, FALSE, sizeof(VteCharAttributes)));
  GlibString text(vte_terminal_get_text_range(terminal(), first, 0, first + count - 1, columns - 1, nullptr, nullptr,
                                              attributes.get()));
  G_GNUC_END_IGNORE_DEPRECATIONS
  if (!text) return {};
  return parseRows(text.get(), *attributes, first, count, nullptr);
}

std::vector<TerminalRowSnapshot> VteTerminalModel::parseRows(
    const char* bytes, const GArray& attributes, long first, long count,
    std::vector<std::vector<std::uint32_t>>* backgrounds) const {
  const long columns = vte_terminal_get_column_count(terminal());
  std::vector<TerminalRowSnapshot> rows(static_cast<std::size_t>(count));
  for (auto& row : rows) row.softWrapped = true;
  if (backgrounds != nullptr) backgrounds->assign(static_cast<std::size_t>(count), {});
  const std::size_t size = std::char_traits<char>::length(bytes);
  for (std::size_t at = 0; at < size;) {
    std::size_t length = 1;
    const char32_t code = decodeAt(bytes, size, at, length);
    if (at >= attributes.len) break;
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    const auto& attribute = g_array_index(&attributes, VteCharAttributes, at);
    const long row = attribute.row - first;
    const long column = attribute.column;
    const int width = static_cast<int>(attribute.columns);
    const std::uint32_t background = argbOf(attribute.back);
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
    if (backgrounds != nullptr) {
      auto& colors = (*backgrounds)[static_cast<std::size_t>(row)];
      colors.resize(line.cells.size(), background);
    }
  }
  return rows;
}

VteTerminalModel::PaintedRows VteTerminalModel::readScreen(bool withRows) const {
  PaintedRows painted;
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  GArrayPtr attributes(g_array_new(FALSE, FALSE, sizeof(VteCharAttributes)));
  GlibString text(vte_terminal_get_text(terminal(), nullptr, nullptr, attributes.get()));
  if (!text || attributes->len == 0) return painted;
  // The only place VTE tells the buffer row at the view's top: its
  // adjustment counts from the first row it still keeps (and from the
  // alternate screen's own first row), the rest of its interface in rows
  // of the whole buffer.
  painted.first = g_array_index(attributes.get(), VteCharAttributes, 0).row;
  G_GNUC_END_IGNORE_DEPRECATIONS
  auto* adjustment = gtk_scrollable_get_vadjustment(GTK_SCROLLABLE(view_->gobj()));
  rowOffset_ = painted.first - (adjustment != nullptr ? static_cast<long>(gtk_adjustment_get_value(adjustment)) : 0);
  if (withRows) {
    const long count = std::max<long>(vte_terminal_get_row_count(terminal()), 1);
    painted.rows = parseRows(text.get(), *attributes, painted.first, count, &painted.backgrounds);
  }
  return painted;
}

VteTerminalModel::PaintedRows VteTerminalModel::paintedScreen(bool hyperlinks) const {
  PaintedRows painted = readScreen(true);
  if (hyperlinks) readHyperlinks(painted.rows, painted.first);
  return painted;
}

GdkWindow* VteTerminalModel::eventWindow() const {
  GdkWindow* parent = gtk_widget_get_window(GTK_WIDGET(view_->gobj()));
  if (parent == nullptr || !gtk_widget_get_realized(GTK_WIDGET(view_->gobj()))) return nullptr;
  for (GList* child = gdk_window_peek_children(parent); child != nullptr; child = child->next) {
    gpointer owner = nullptr;
    gdk_window_get_user_data(GDK_WINDOW(child->data), &owner);
    if (owner == view_->gobj()) return GDK_WINDOW(child->data);
  }
  return nullptr;
}

std::optional<TerminalViewGeometry> VteTerminalModel::geometry() const {
  auto* widget = GTK_WIDGET(view_->gobj());
  if (!sized_ || !gtk_widget_get_realized(widget)) return std::nullopt;
  TerminalViewGeometry grid;
  grid.cellWidth = static_cast<double>(vte_terminal_get_char_width(terminal()));
  grid.cellHeight = static_cast<double>(vte_terminal_get_char_height(terminal()));
  grid.columns = static_cast<int>(vte_terminal_get_column_count(terminal()));
  grid.rows = static_cast<int>(vte_terminal_get_row_count(terminal()));
  if (grid.cellWidth <= 0 || grid.cellHeight <= 0 || grid.columns <= 0 || grid.rows <= 0) return std::nullopt;
  GtkBorder padding{};
  gtk_style_context_get_padding(gtk_widget_get_style_context(widget), gtk_widget_get_state_flags(widget), &padding);
  grid.paddingLeft = padding.left;
  grid.paddingTop = padding.top;
  auto* adjustment = gtk_scrollable_get_vadjustment(GTK_SCROLLABLE(widget));
  // VTE's adjustment counts rows, from the first one it keeps; the offset
  // is the one the last read of the screen found.
  grid.topRow = (adjustment != nullptr ? gtk_adjustment_get_value(adjustment) : 0) + static_cast<double>(rowOffset_);
  return grid;
}

void VteTerminalModel::readHyperlinks(std::vector<TerminalRowSnapshot>& rows, long first) const {
  GdkWindow* window = eventWindow();
  const auto grid = geometry();
  if (window == nullptr || !grid) return;
  // One reusable motion event at the middle of each cell asked about.
  const GdkEventPtr probe(gdk_event_new(GDK_MOTION_NOTIFY));
  probe->motion.window = GDK_WINDOW(g_object_ref(window));
  const int top = grid->firstRow();
  for (std::size_t index = 0; index < rows.size(); ++index) {
    const int row = static_cast<int>(first) + static_cast<int>(index);
    // Only what is on screen has a place to ask at.
    if (row < top || row >= top + grid->rows) continue;
    auto& cells = rows[index].cells;
    for (std::size_t column = 0; column < cells.size(); ++column) {
      TerminalCell& cell = cells[column];
      // The second half of a wide character is the first half's.
      if (cell.width == 0 && column > 0) cell.hyperlink = cells[column - 1].hyperlink;
      if (cell.width == 0 || cell.codePoint == 0 || cell.codePoint == U' ') continue;
      const auto at = grid->offsetOf(row, static_cast<int>(column));
      probe->motion.x = at.x + grid->cellWidth / 2;
      probe->motion.y = at.y + grid->cellHeight / 2;
      const GlibString target(vte_terminal_hyperlink_check_event(terminal(), probe.get()));
      if (target) cell.hyperlink = target.get();
    }
    // Blanks are not asked about; one between two cells of the same target
    // is part of that link ("the guide" is one link, not two).
    std::size_t previous = cells.size();
    for (std::size_t column = 0; column < cells.size(); ++column) {
      const TerminalCell& cell = cells[column];
      if (cell.width == 0 || cell.codePoint == 0 || cell.codePoint == U' ') continue;
      if (previous < cells.size() && column > previous + 1 && !cell.hyperlink.empty() &&
          cells[previous].hyperlink == cell.hyperlink) {
        for (std::size_t blank = previous + 1; blank < column; ++blank) cells[blank].hyperlink = cell.hyperlink;
      }
      previous = column;
    }
  }
}

void VteTerminalModel::paste(const std::string& text) {
  const std::string safe = pasteSafeText(text);
  if (safe.empty()) return;
  // VTE brackets the paste when the program asked for it and commits it.
  vte_terminal_paste_text(terminal(), safe.c_str());
}

void VteTerminalModel::clear() { vte_terminal_reset(terminal(), TRUE, TRUE); }

}  // namespace vessa::ui
