/*
 * Shows the blocks of a markdown source as filterable rows and turns a tap into the answer of an
 * overlay. Typing sets the filter on model_, and rebuild then makes the rows afresh from it.
 * Tapping a row closes the overlay with the block's index as text, which showMarkdownBlockPicker
 * parses back into a number. Move and delete go through act, which admits one action at a time,
 * and awaitAnswer, which closes the overlay without an index if the source changed.
 */
#include "ui/markdown_editor/markdown_block_picker.h"

#include <gtkmm/button.h>
#include <pangomm/fontdescription.h>

#include <exception>
#include <utility>

#include "core/base/log.h"
#include "l10n/gen/app_localizations.h"
#include "state/markdown/chat_markdown_style.h"
#include "ui/kit/frame_context.h"
#include "ui/kit/icon_button.h"
#include "ui/kit/icon_glyph.h"
#include "ui/kit/overlays/unified_overlay.h"

namespace vessa::ui {
namespace {

constexpr int kNumberWidth = 32;
constexpr int kListHeight = 420;

// The colour is packed as alpha, red, green, blue from the top byte down: 0x80FF0000 becomes red
// 1.0 with alpha 128/255, about 0.5.
Gdk::RGBA rgbaOf(Argb color) {
  Gdk::RGBA rgba;
  rgba.set_rgba(((color >> 16) & 0xff) / 255.0, ((color >> 8) & 0xff) / 255.0, (color & 0xff) / 255.0,
                ((color >> 24) & 0xff) / 255.0);
  return rgba;
}

Pango::FontDescription previewFont() {
  const MarkdownTextStyle code = markdownCodeFont();
  std::string families = code.family.value_or("monospace");
  for (const std::string& fallback : code.familyFallback) families += "," + fallback;
  Pango::FontDescription font;
  font.set_family(families);
  font.set_absolute_size(12 * PANGO_SCALE);
  return font;
}

Gtk::Label* oneLine(const std::string& text) {
  auto* label = Gtk::make_managed<Gtk::Label>(text);
  label->set_xalign(0);
  label->set_ellipsize(Pango::ELLIPSIZE_END);
  label->set_single_line_mode(true);
  return label;
}

}  // namespace

MarkdownBlockPicker::MarkdownBlockPicker(const AppLocalizations& texts, const std::vector<MarkdownBlockSpan>& blocks,
                                         MarkdownBlockPickerActions actions, std::function<AppTheme()> theme)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL, 10),
      model_(blocks),
      actions_(std::move(actions)),
      theme_(std::move(theme)),
      texts_{std::string(texts.markdownBlockMoveUp()), std::string(texts.markdownBlockMoveDown()),
             std::string(texts.markdownBlockDelete())} {
  set_name("markdown-block-picker");
  // Read through the member, as the theme parameter has been moved from by now.
  const ColorScheme& scheme = theme_().colorScheme;

  auto* field = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 6);
  auto* icon = Gtk::make_managed<Gtk::Label>();
  setIconGlyph(*icon, KitIcon::search);
  Pango::FontDescription iconFont;
  iconFont.set_family(std::string(kitIconFontFamily));
  iconFont.set_absolute_size(20 * PANGO_SCALE);
  icon->override_font(iconFont);
  icon->override_color(rgbaOf(scheme.onSurfaceVariant));
  search_.set_name("markdown-block-picker-search");
  search_.set_placeholder_text(std::string(texts.markdownBlockPickerSearch()));
  search_.get_accessible()->set_name(std::string(texts.markdownBlockPickerSearch()));
  search_.set_input_purpose(Gtk::INPUT_PURPOSE_FREE_FORM);
  search_.set_activates_default(false);
  search_.set_hexpand(true);
  search_.signal_changed().connect([this] {
    // The filter has to be set before rebuild, which reads the rows and the empty state from the
    // model.
    model_.setFilter(search_.get_text().raw());
    rebuild();
  });
  field->pack_start(*icon, Gtk::PACK_SHRINK);
  field->pack_start(search_, Gtk::PACK_EXPAND_WIDGET);
  pack_start(*field, Gtk::PACK_SHRINK);

  // With no horizontal scrolling the rows must fit the width, so long labels and previews are cut
  // with an ellipsis. The list takes its natural height up to kListHeight and scrolls beyond that.
  scroller_.set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
  scroller_.set_propagate_natural_height(true);
  scroller_.set_max_content_height(kListHeight);
  scroller_.add(rows_);
  pack_start(scroller_, Gtk::PACK_EXPAND_WIDGET);

  empty_.set_name("markdown-block-picker-empty");
  empty_.set_text(std::string(texts.markdownBlockPickerEmpty()));
  empty_.set_halign(Gtk::ALIGN_CENTER);
  empty_.set_justify(Gtk::JUSTIFY_CENTER);
  empty_.set_margin_top(16);
  empty_.set_margin_bottom(16);
  empty_.override_color(rgbaOf(scheme.onSurfaceVariant));
  pack_start(empty_, Gtk::PACK_SHRINK);

  // Has to run before the no-show-all flags are set: show-all skips a flagged widget together with
  // its children, which would leave rows_ hidden inside the scroller.
  show_all_children();
  // Which of the two shows is the filter's to say, not the overlay's show-all.
  scroller_.set_no_show_all(true);
  empty_.set_no_show_all(true);
  rebuild();
}

// Replaces all the rows instead of updating them, so a row's sensitivity and colours are those of
// the moment it was built. get_children returns a list of its own, so removing widgets does not
// disturb the loop. With no rows left the scroller gives way to the empty text.
void MarkdownBlockPicker::rebuild() {
  for (auto* child : rows_.get_children()) rows_.remove(*child);
  for (const MarkdownBlockPickerRow& row : model_.rows()) rows_.pack_start(*rowView(row), Gtk::PACK_SHRINK);
  rows_.show_all_children();
  scroller_.set_visible(!model_.empty());
  empty_.set_visible(model_.empty());
}

// Builds one row: a wide button that picks the block, then the move and delete buttons beside it.
// The handlers copy blockIndex, because the row reference is not theirs to keep and a position in
// the filtered list need not be the block's index.
Gtk::Widget* MarkdownBlockPicker::rowView(const MarkdownBlockPickerRow& row) {
  const ColorScheme& scheme = theme_().colorScheme;
  auto* line = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 4);

  auto* tile = Gtk::make_managed<Gtk::Button>();
  tile->set_name("markdown-block-picker-row");
  tile->set_relief(Gtk::RELIEF_NONE);
  tile->get_accessible()->set_name(row.kindLabel + " " + row.number);
  auto* content = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 12);
  auto* number = Gtk::make_managed<Gtk::Label>(row.number);
  number->set_size_request(kNumberWidth, -1);
  number->set_xalign(1);
  number->override_color(rgbaOf(scheme.onSurfaceVariant));
  content->pack_start(*number, Gtk::PACK_SHRINK);
  auto* words = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 2);
  auto* title = oneLine(row.kindLabel);
  title->override_color(rgbaOf(scheme.primary));
  words->pack_start(*title, Gtk::PACK_SHRINK);
  auto* preview = oneLine(row.preview);
  preview->override_font(previewFont());
  preview->override_color(rgbaOf(scheme.onSurfaceVariant));
  words->pack_start(*preview, Gtk::PACK_SHRINK);
  content->pack_start(*words, Gtk::PACK_EXPAND_WIDGET);
  tile->add(*content);
  // The overlay's answer is a string, so block 3 closes it with "3".
  tile->signal_clicked().connect(
      [tile, index = row.blockIndex] { UnifiedOverlay::closeRouteOf(*tile, std::to_string(index)); });
  line->pack_start(*tile, Gtk::PACK_EXPAND_WIDGET);

  const int index = row.blockIndex;
  auto* up = Gtk::make_managed<IconButton>(texts_.moveUp, KitIcon::arrowUpward, theme_, [this, index] {
    // The call is wrapped rather than made here, so that act can turn it down before the move has
    // started.
    act([this, index] { return actions_.onMove(index, -1); });
  });
  up->set_name("markdown-block-move-up");
  up->set_sensitive(row.canMoveUp);
  auto* down = Gtk::make_managed<IconButton>(texts_.moveDown, KitIcon::arrowDownward, theme_, [this, index] {
    act([this, index] { return actions_.onMove(index, 1); });
  });
  down->set_name("markdown-block-move-down");
  down->set_sensitive(row.canMoveDown);
  auto* remove = Gtk::make_managed<IconButton>(texts_.remove, KitIcon::deleteOutline, theme_, [this, index] {
    act([this, index] { return actions_.onDelete(index); });
  });
  remove->set_name("markdown-block-delete");
  for (auto* button : {up, down, remove}) {
    button->set_valign(Gtk::ALIGN_CENTER);
    line->pack_start(*button, Gtk::PACK_SHRINK);
  }
  return line;
}

// Starts the action unless an earlier one is still unanswered; a second press in that time is
// dropped, not queued. The flag is set before start() runs, so a press handled during that call is
// turned down as well.
void MarkdownBlockPicker::act(const std::function<Future<bool>()>& start) {
  if (waiting_) return;
  waiting_ = true;
  spawn(awaitAnswer(weak_.weakRef(), start()), "markdown block picker action");
}

// Static and given a weak reference, because the picker may be destroyed while the answer is
// pending; nothing of the picker is touched until the reference has been checked after the wait. A
// failed action leaves changed false, so the picker stays open and takes actions again.
Task<void> MarkdownBlockPicker::awaitAnswer(WeakRef<MarkdownBlockPicker> weak, Future<bool> answer) {
  bool changed = false;
  try {
    changed = co_await answer;
  } catch (...) {
    // Reporting the failure is the caller's; the picker stays as it was.
    logFailure("markdown", "block picker action", std::current_exception());
  }
  auto* self = weak.get();
  if (self == nullptr) co_return;
  self->waiting_ = false;
  // Closing without a value makes showMarkdownBlockPicker complete with none, as a dismissal does.
  if (changed) UnifiedOverlay::closeRouteOf(*self, std::nullopt);
}

Task<std::optional<int>> showMarkdownBlockPicker(FrameContext& context, std::u16string source,
                                                 MarkdownBlockPickerActions actions) {
  const auto texts = context.l10n.l10n();
  OverlayOptions shown;
  shown.title = std::string(texts->markdownEditBlock());
  shown.content = Gtk::make_managed<MarkdownBlockPicker>(*texts, scanMarkdownBlocks(source), std::move(actions),
                                                         context.theme);
  shown.expandContent = true;
  const std::optional<std::string> closed = co_await context.overlay.show(std::move(shown));
  if (!closed) co_return std::nullopt;
  // Relies on a closing value being a decimal index, as the rows supply; std::stoi throws on text
  // that does not start with a number.
  co_return std::stoi(*closed);
}

}  // namespace vessa::ui
