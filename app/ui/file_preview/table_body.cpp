/*
 * Parses delimited text into a table layout and shows it as a grid of labels, or as a card when
 * the table is empty. An outer scroller moves the whole content vertically and an inner one moves
 * the grid sideways; the surrounding shell watches the outer one to ask for more text. An update
 * parses only changed text and rebuilds only for a changed layout, then hands the gate and the
 * value to the shell. The margins follow the window's width through an idle callback.
 */
#include "ui/file_preview/table_body.h"

#include <glibmm/main.h>

#include <algorithm>
#include <cmath>

#include "domain/file_preview/delimited_table_preview.h"
#include "domain/kit/overlays/overlay_size_rules.h"
#include "l10n/gen/app_localizations.h"
#include "ui/file_preview/preview_cards.h"
#include "ui/file_preview/progressive_text_shell.h"
#include "ui/kit/label_attributes.h"

namespace vessa::ui {
namespace {

constexpr double kSmallBodySize = 12;
constexpr int kColumnSpacing = 18;
constexpr int kHeadingRowHeight = 34;
constexpr int kDataRowPadding = 6;
constexpr int kCellMaxWidth = 240;
constexpr int kCellMaxLines = 3;

// A cell no wider than the column allows: a longer text wraps at that width,
// so its natural width is the cap, and the column never squeezes it further.
class TableCellLabel : public Gtk::Label {
 public:
  TableCellLabel(const std::string& text, bool header, const AppTheme& theme)
      : Gtk::Label(text.empty() ? std::string(" ") : text) {
    set_xalign(0);
    set_line_wrap(true);
    set_line_wrap_mode(Pango::WRAP_WORD_CHAR);
    set_ellipsize(Pango::ELLIPSIZE_END);
    // The line limit works only with both wrapping and ellipsizing on, as set above.
    set_lines(kCellMaxLines);
    // Making a label selectable turns its keyboard focus on, so focus has to be switched off after
    // this call.
    set_selectable(true);
    // Four thousand cells are not four thousand tab stops.
    set_can_focus(false);
    setLabelAttributes(*this, {.family = theme.fontFamily, .size = kSmallBodySize, .weight = header ? 700 : 400},
                       theme.colorScheme.onSurface);
    if (header) {
      set_size_request(-1, kHeadingRowHeight);
      set_valign(Gtk::ALIGN_CENTER);
    } else {
      set_valign(Gtk::ALIGN_START);
      set_margin_top(kDataRowPadding);
      set_margin_bottom(kDataRowPadding);
    }
  }

 protected:
  // Minimum and natural width are made equal: text 500 wide reports 240 for both, text 80 wide
  // reports 80. Without this the label could be squeezed far below its text, and the grid would
  // shrink instead of scrolling sideways.
  void get_preferred_width_vfunc(int& minimum, int& natural) const override {
    Gtk::Label::get_preferred_width_vfunc(minimum, natural);
    natural = std::min(natural, kCellMaxWidth);
    minimum = natural;
  }
};

}  // namespace

// The inner viewport is built on the adjustments of across_, so across_ has to be constructed
// before it.
TableBody::TableBody(std::function<AppTheme()> theme, L10nContext l10n, std::shared_ptr<const ProgressivePreview> value,
                     std::function<void(std::int64_t)> ensureLoaded)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL),
      theme_(std::move(theme)),
      l10n_(std::move(l10n)),
      cutBanner_(theme_),
      tableViewport_(across_.get_hadjustment(), across_.get_vadjustment()) {
  set_name("file-preview-table-body");
  scroll_.set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
  across_.set_policy(Gtk::POLICY_AUTOMATIC, Gtk::POLICY_NEVER);
  cutBanner_.set_text(std::string(l10n_.l10n()->filePreviewShowingFirstRowsColumns()));
  // Whether these two show is decided in build, and the show_all_children at the end must not
  // override that.
  cutBanner_.set_no_show_all(true);
  across_.set_no_show_all(true);
  content_.pack_start(cutBanner_, Gtk::PACK_SHRINK);
  content_.pack_start(across_, Gtk::PACK_EXPAND_WIDGET);
  tableViewport_.set_shadow_type(Gtk::SHADOW_NONE);
  tableViewport_.set_hscroll_policy(Gtk::SCROLL_NATURAL);
  across_.add(tableViewport_);
  scroll_.add(content_);
  shell_ = std::make_unique<ProgressiveTextShell>(theme_, l10n_, scroll_, std::move(ensureLoaded), true);
  pack_start(*shell_, Gtk::PACK_EXPAND_WIDGET);
  applyInset();
  // Needs shell_ to exist, since update passes the gate and the value on to it.
  update(std::move(value));
  show_all_children();
}

// The idle callback holds a plain pointer to this body, so it must not run after destruction.
TableBody::~TableBody() { pendingInset_.disconnect(); }

void TableBody::update(std::shared_ptr<const ProgressivePreview> value) {
  value_ = std::move(value);
  if (!value_) return;
  static const std::string kNoText;
  const std::string& text = value_->preview.text ? *value_->preview.text : kNoText;
  // built_ matters for a first value without text: it equals the empty parsedText_, and the empty
  // card would never be built.
  if (!built_ || text != parsedText_) {
    parsedText_ = text;
    auto layout = tablePreviewLayout(parseDelimitedTablePreview(parsedText_), *l10n_.l10n());
    // When added text leaves the layout as it was, the grid and its labels stay as they are.
    if (!built_ || layout != layout_) {
      layout_ = std::move(layout);
      build();
      built_ = true;
    }
  }
  // The gate first, so the shell's update does not ask for a table that is full.
  shell_->setGate(layout_.gate);
  shell_->update(value_);
}

void TableBody::build() {
  // The old content is taken out of its container before it is destroyed. At most one of the grid
  // and the card exists at a time.
  if (table_) {
    tableViewport_.remove();
    table_.reset();
  }
  if (emptyCard_) {
    content_.remove(*emptyCard_);
    emptyCard_.reset();
  }
  cutBanner_.set_visible(layout_.cut);
  const AppTheme theme = theme_();
  const auto texts = l10n_.l10n();
  if (layout_.empty) {
    across_.hide();
    emptyCard_ = std::make_unique<PreviewFallbackCard>(
        theme_, KitIcon::tableChart, std::string(texts->filePreviewEmptyTable()), PreviewFallbackActions{},
        std::string(texts->commonOpen()), std::string(texts->commonDownload()), std::string(texts->commonCopyPath()));
    emptyCard_->set_vexpand(true);
    content_.pack_start(*emptyCard_, Gtk::PACK_EXPAND_WIDGET);
    emptyCard_->show_all();
    return;
  }
  table_ = std::make_unique<Gtk::Grid>();
  table_->set_name("file-preview-table");
  table_->get_accessible()->set_name("file-preview-table");
  table_->set_column_spacing(kColumnSpacing);
  table_->set_halign(Gtk::ALIGN_START);
  table_->set_valign(Gtk::ALIGN_START);
  for (std::size_t column = 0; column < layout_.columnCount(); ++column) {
    table_->attach(*Gtk::make_managed<TableCellLabel>(layout_.header[column], true, theme), static_cast<int>(column),
                   0);
  }
  // The header holds grid row 0, so data row 0 goes to grid row 1. Cells are read without a bounds
  // check, which relies on each row having columnCount() cells.
  for (std::size_t row = 0; row < layout_.rows.size(); ++row) {
    for (std::size_t column = 0; column < layout_.columnCount(); ++column) {
      table_->attach(*Gtk::make_managed<TableCellLabel>(layout_.rows[row][column], false, theme),
                     static_cast<int>(column), static_cast<int>(row) + 1);
    }
  }
  tableViewport_.add(*table_);
  tableViewport_.show_all();
  across_.show();
}

void TableBody::applyInset() {
  const Gtk::Widget* toplevel = get_toplevel();
  // Outside a window get_toplevel answers the topmost widget, which is no real toplevel, so the
  // width counts as 0. That is the case while the constructor runs.
  const double width = toplevel != nullptr && toplevel->get_is_toplevel() ? toplevel->get_allocated_width() : 0;
  const double inset = overlayPaddingFor(width);
  if (inset == inset_) return;
  inset_ = inset;
  const int pixels = static_cast<int>(std::lround(inset));
  across_.set_margin_start(pixels);
  across_.set_margin_end(pixels);
  across_.set_margin_top(pixels);
  across_.set_margin_bottom(pixels);
}

void TableBody::on_size_allocate(Gtk::Allocation& allocation) {
  Gtk::Box::on_size_allocate(allocation);
  // The inset follows the window; changing it inside this allocation would
  // lay out again within it.
  const Gtk::Widget* toplevel = get_toplevel();
  // One pending callback is enough, since it reads the window's width when it runs.
  if (toplevel == nullptr || !toplevel->get_is_toplevel() || pendingInset_.connected()) return;
  // This also ends the cycle: new margins cause another allocation, which finds the inset already
  // matching.
  if (overlayPaddingFor(toplevel->get_allocated_width()) == inset_) return;
  pendingInset_ = Glib::signal_idle().connect([this] {
    applyInset();
    // Returning false makes the callback run once and disconnects it, so a later resize can queue
    // the next.
    return false;
  });
}

}  // namespace vessa::ui
