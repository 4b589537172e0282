/*
 * Builds the foldable and plain tiles between chat messages: an agent's thought, a notice line and
 * a divider with optional detail. Each tile derives a model from its block, paints its line
 * through callbacks that read that model, and keeps an expanded flag that a tap flips before
 * refresh() applies it. The thought and the divider place their folding part above the header and
 * toggle it through toggleKeepingAnchor. Longer material, such as the whole thought or the session
 * timing help, opens in the overlay above the tile, and nothing happens when there is none.
 */
#include "ui/chat_bubbles/chat_tiles.h"

#include <gtkmm/scrolledwindow.h>
#include <pangomm/attrlist.h>

#include "l10n/gen/app_localizations.h"
#include "state/chat_bubbles/chat_tile_painter.h"
#include "ui/kit/label_attributes.h"
#include "ui/kit/overlays/unified_overlay.h"
#include "ui/markdown/selectable_body.h"
#include "ui/timeline_scroll/toggle_keeping_anchor.h"
#include "ui/kit/icon_glyph.h"

namespace vessa::ui {
namespace {

// The thought's body: small, italic, line height 1.4, plain text.
void styleThought(Gtk::Label& label, const AppTheme& theme) {
  setLabelAttributes(label, KitTextStyle{theme.fontFamily, 13, 400, 1.4}, theme.colorScheme.onSurfaceVariant);
  // set_attributes() replaces the whole list, so the italic is added to the attributes just set
  // and the font, size and colour survive.
  auto attributes = label.get_attributes();
  auto italic = Pango::Attribute::create_attr_style(Pango::STYLE_ITALIC);
  attributes.insert(italic);
  label.set_attributes(attributes);
  label.set_line_wrap(true);
  label.set_line_wrap_mode(Pango::WRAP_WORD_CHAR);
  label.set_xalign(0);
  label.set_selectable(true);
}

// Selected, copied and quoted with the chat's text around it.
SelectableBody* selectable(Gtk::Widget& child, const AppTheme& theme) {
  // The theme is copied into the callback, so the body keeps the theme it was built with and does
  // not depend on the caller's reference.
  return Gtk::make_managed<SelectableBody>(child, [theme] { return theme; });
}

// Shared by the tile and the full-thought overlay, so the note looks the same in both.
void styleNote(Gtk::Label& label, const AppTheme& theme, std::string_view text) {
  label.set_text(std::string(text));
  setLabelAttributes(label, KitTextStyle{theme.fontFamily, 12, 400, 1.35}, theme.colorScheme.onSurfaceVariant);
  label.set_line_wrap(true);
  label.set_xalign(0);
}

}  // namespace

void showSessionTimeInfo(Gtk::Widget& from, const L10nContext& l10n) {
  auto* overlay = overlayAbove(from);
  if (!overlay) return;
  auto texts = l10n.l10n();
  // The overlay hands out a theme getter; the second call reads the theme as it is now.
  auto theme = overlay->theme()();
  auto* column = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_VERTICAL, 8));
  const std::pair<std::string, std::string_view> rows[] = {
      {std::string(texts->chatStart()), texts->chatHowLongSinceSession()},
      {"effective", texts->chatTimeSpentWorkingEach()},
      {"total", texts->chatWorkingTimePlusSubagent()},
  };
  for (const auto& [term, explanation] : rows) {
    auto* paragraph = Gtk::manage(new Gtk::Label());
    auto lead = texts->chatText6(term);
    paragraph->set_text(lead + std::string(explanation));
    paragraph->set_line_wrap(true);
    paragraph->set_xalign(0);
    setLabelAttributes(*paragraph, KitTextStyle{theme.fontFamily, 14, 400, 0}, theme.colorScheme.onSurfaceVariant);
    auto attributes = paragraph->get_attributes();
    auto bold = Pango::Attribute::create_attr_weight(Pango::WEIGHT_BOLD);
    bold.set_start_index(0);
    // Pango attribute ranges count bytes, not characters, and so does size(): a lead containing an
    // "ä" covers two bytes for it. Bold and the stronger colour thus end exactly where the
    // explanation begins.
    bold.set_end_index(static_cast<unsigned>(lead.size()));
    attributes.insert(bold);
    // Pango takes 16-bit colour channels. Multiplying by 257 stretches 8 bits over the full range:
    // 0xff becomes 65535 and 0x80 becomes 0x8080.
    auto strong = Pango::Attribute::create_attr_foreground(
        static_cast<guint16>(((theme.colorScheme.onSurface >> 16) & 0xff) * 257),
        static_cast<guint16>(((theme.colorScheme.onSurface >> 8) & 0xff) * 257),
        static_cast<guint16>((theme.colorScheme.onSurface & 0xff) * 257));
    strong.set_start_index(0);
    strong.set_end_index(static_cast<unsigned>(lead.size()));
    attributes.insert(strong);
    paragraph->set_attributes(attributes);
    column->pack_start(*paragraph, Gtk::PACK_SHRINK);
  }
  column->show_all();
  OverlayOptions options;
  options.title = std::string(texts->chatSessionTime());
  options.content = column;
  (void)overlay->show(std::move(options));
}

// The model is computed once from the block, and later toggles change only what is visible.
ThinkingTile::ThinkingTile(const ThinkingBlock& block, const AppTheme& theme, const L10nContext& l10n)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL, 2),
      model_(thinkingTileModel(block)),
      theme_(theme),
      l10n_(l10n),
      header_(PaintedLine::Painter{}) {
  header_.setPainter({[this](double) { return model_.empty() ? 0.0 : measureThinkingHeader(model_, theme_); },
                      [this]() -> std::optional<double> {
                        return model_.empty() ? 0.0 : thinkingHeaderWidth(model_, theme_);
                      },
                      [this](cairo_t* cr, double) {
                        if (!model_.empty()) paintThinkingHeader(cr, model_, expanded_, theme_);
                      }});
  header_.set_halign(Gtk::ALIGN_START);
  header_.setOnTap([this](double, double) { tapHeader(); });
  // An empty thought gets no body, note or button. Its header measures zero in both directions,
  // and tapHeader() ignores it.
  if (model_.empty()) {
    // Nothing to show: a header of no size.
    pack_start(header_, Gtk::PACK_SHRINK);
    return;
  }
  body_ = Gtk::make_managed<Gtk::Label>(model_.shownText);
  styleThought(*body_, theme_);
  content_.pack_start(*selectable(*body_, theme_), Gtk::PACK_SHRINK);
  if (model_.isPartial) {
    styleNote(note_, theme_, l10n_.l10n()->chatShortSummaryAgentSaved());
    content_.pack_start(note_, Gtk::PACK_SHRINK);
  }
  // The label above holds only shownText, so a shortened thought needs this button to reach
  // fullText.
  if (model_.truncated) {
    viewMore_.set_label(std::string(l10n_.l10n()->chatViewMore()));
    viewMore_.set_relief(Gtk::RELIEF_NONE);
    viewMore_.set_halign(Gtk::ALIGN_START);
    viewMore_.signal_clicked().connect([this] { showFullThought(); });
    content_.pack_start(viewMore_, Gtk::PACK_SHRINK);
  }
  // The content is packed before the header, so the thought unfolds above the line that was
  // tapped.
  pack_start(content_, Gtk::PACK_SHRINK);
  pack_start(header_, Gtk::PACK_SHRINK);
  show_all_children();
  // Set after the first show so that a parent's show_all() cannot unfold a closed thought.
  content_.set_no_show_all(true);
  refresh();
}

void ThinkingTile::tapHeader() {
  if (model_.empty()) return;
  // Unfolding above the header would push it away from the pointer, so the header is given as the
  // anchor while the toggle runs.
  toggleKeepingAnchor(header_, [this] { toggleExpanded(); });
}

void ThinkingTile::toggleExpanded() {
  expanded_ = !expanded_;
  refresh();
}

void ThinkingTile::refresh() {
  content_.set_visible(expanded_);
  // The header's size does not depend on expanded_, so a redraw is enough to show the new state.
  header_.queue_draw();
}

void ThinkingTile::showFullThought() {
  auto* overlay = overlayAbove(*this);
  if (!overlay) return;
  auto texts = l10n_.l10n();
  auto* column = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_VERTICAL, 8));
  // A GTK widget has a single parent, so the overlay gets labels of its own and the tile's body
  // stays where it is.
  auto* whole = Gtk::manage(new Gtk::Label(model_.fullText));
  styleThought(*whole, theme_);
  column->pack_start(*whole, Gtk::PACK_SHRINK);
  if (model_.isPartial) {
    auto* note = Gtk::manage(new Gtk::Label());
    styleNote(*note, theme_, texts->chatShortSummaryAgentSaved());
    column->pack_start(*note, Gtk::PACK_SHRINK);
  }
  // The overlay scrolls its content.
  auto* content = selectable(*column, theme_);
  content->show_all();
  OverlayOptions options;
  options.title = std::string(model_.isPartial ? texts->chatThoughtSummary() : texts->chatThought());
  options.description = texts->chatCharacters(static_cast<std::int64_t>(model_.length));
  options.content = content;
  options.expandContent = true;
  options.fillHeight = true;
  (void)overlay->show(std::move(options));
}

// The notice keeps its own copy of the block, because refresh() rebuilds the model from it on each
// toggle.
ChatNotice::ChatNotice(const NoticeBlock& block, bool showTimeInfo, std::optional<std::string> sessionTotalText,
                       bool embedded, const AppTheme& theme, const L10nContext& l10n)
    : Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 4),
      block_(std::make_shared<NoticeBlock>(block)),
      showTimeInfo_(showTimeInfo),
      sessionTotalText_(std::move(sessionTotalText)),
      embedded_(embedded),
      theme_(theme),
      l10n_(l10n),
      line_(PaintedLine::Painter{}) {
  line_.setPainter({[this](double width) { return measure(width); },
                    [this]() -> std::optional<double> {
                      // Embedded it is as wide as its line; the bar places it.
                      if (!embedded_) return std::nullopt;
                      return noticeLineWidth(model_, block_->kind, theme_);
                    },
                    [this](cairo_t* cr, double width) { paintLine(cr, width); }});
  line_.set_hexpand(!embedded_);
  timeInfo_.set_label(kitIconText(KitIcon::infoOutline));
  timeInfo_.set_relief(Gtk::RELIEF_NONE);
  // The icon is a character of the icon font, so the button's label needs that font to draw it.
  // The cast yields null if the button's child is no label, and the styling is then skipped.
  if (auto* glyph = dynamic_cast<Gtk::Label*>(timeInfo_.get_child())) {
    silenceIconGlyph(*glyph);
    setLabelAttributes(*glyph, KitTextStyle{std::string(kitIconFontFamily), 14, 400, 0},
                       noticeToneColor(NoticeTone::info, theme_));
  }
  timeInfo_.signal_clicked().connect([this] { showSessionTimeInfo(*this, l10n_); });
  pack_start(line_, Gtk::PACK_EXPAND_WIDGET);
  pack_start(timeInfo_, Gtk::PACK_SHRINK);
  line_.show();
  // The button's visibility follows the model, so a show_all() from a parent must not reveal it.
  // For the same reason only line_ is shown by hand above.
  timeInfo_.set_no_show_all(true);
  refresh();
}

double ChatNotice::measure(double width) const { return measureNoticeLine(model_, width, theme_); }

void ChatNotice::paintLine(cairo_t* cr, double width) const {
  // Embedded in a conclusion bar the line sits at the bar's right end.
  bool centered = !embedded_ && (block_->centered || block_->kind != NoticeKind::info);
  paintNoticeLine(cr, model_, block_->kind, width, centered, theme_);
}

void ChatNotice::toggleExpanded() {
  if (!model_.toggles) return;
  expanded_ = !expanded_;
  refresh();
}

// Everything that depends on the expanded flag is derived again here: the text, the tap handler,
// the tooltip and the timing button. The constructor calls it too, since model_ is not filled
// before that.
void ChatNotice::refresh() {
  model_ = chatNoticeModel(*block_, expanded_, showTimeInfo_, sessionTotalText_, *l10n_.l10n());
  // Only a timed line takes taps; any other leaves them to what holds it.
  if (model_.toggles) {
    line_.setOnTap([this](double, double) { toggleExpanded(); });
  } else {
    line_.setOnTap({});
  }
  if (model_.tooltip) {
    line_.set_tooltip_text(*model_.tooltip);
  } else {
    line_.set_has_tooltip(false);
  }
  timeInfo_.set_tooltip_text(std::string(l10n_.l10n()->chatShowSessionTimingDetails()));
  timeInfo_.get_accessible()->set_name(std::string(l10n_.l10n()->chatShowSessionTimingDetails()));
  // Opening or closing a notice can therefore show or hide the timing button along with the text.
  timeInfo_.set_visible(model_.showsTimeInfo);
  // The text can change with the expanded flag, and the measured width and height with it, so a
  // redraw alone would not do.
  line_.queue_resize();
  line_.queue_draw();
}

// The texts are resolved into the model here, so the localization context is not kept.
ChatDivider::ChatDivider(const DividerBlock& block, const AppTheme& theme, const L10nContext& l10n)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL, 2),
      model_(chatDividerModel(block, *l10n.l10n())),
      theme_(theme),
      header_(PaintedLine::Painter{}) {
  header_.setPainter({[this](double width) { return measureDividerHeader(model_, width, theme_); }, {},
                      [this](cairo_t* cr, double width) { paintDividerHeader(cr, model_, expanded_, width, theme_); }});
  header_.setOnTap([this](double, double) { tapHeader(); });
  detail_.set_text(model_.detail);
  setLabelAttributes(detail_, KitTextStyle{theme.fontFamily, 12, 400, 0}, theme.colorScheme.onSurfaceVariant);
  detail_.set_line_wrap(true);
  detail_.set_xalign(0);
  detail_.set_selectable(true);
  detail_.set_margin_start(10);
  detail_.set_margin_end(10);
  detail_.set_margin_top(8);
  detail_.set_margin_bottom(8);
  panel_.add(detail_);
  // GTK then leaves the panel's background to the draw handler below.
  panel_.set_app_paintable(true);
  const Argb tint = withOpacity(theme.colorScheme.surfaceContainerHighest, 0.6);
  // The last argument, false, connects the handler ahead of the default one, so the tint lies
  // under the detail text instead of over it.
  panel_.signal_draw().connect(
      [this, tint](const Cairo::RefPtr<Cairo::Context>& cr) {
        setSourceArgb(cr->cobj(), tint);
        roundedRectangle(cr->cobj(),
                         KitRect{0, 0, double(panel_.get_allocated_width()), double(panel_.get_allocated_height())}, 8);
        cr->fill();
        // Returning false lets the default handler go on and draw the label.
        return false;
      },
      false);
  pack_start(panel_, Gtk::PACK_SHRINK);
  pack_start(header_, Gtk::PACK_SHRINK);
  show_all_children();
  // The panel starts closed, and a later show_all() from a parent must not open it.
  panel_.set_no_show_all(true);
  refresh();
}

// A divider without detail ignores taps. With detail the panel opens above the header, so the
// header serves as the anchor.
void ChatDivider::tapHeader() {
  if (!model_.hasDetail()) return;
  toggleKeepingAnchor(header_, [this] { toggleExpanded(); });
}

void ChatDivider::toggleExpanded() {
  // Checked again here because the toggle can also be called without going through tapHeader().
  if (!model_.hasDetail()) return;
  expanded_ = !expanded_;
  refresh();
}

void ChatDivider::refresh() {
  // Both conditions are needed for the panel to show, so an empty panel never appears.
  panel_.set_visible(expanded_ && model_.hasDetail());
  header_.queue_draw();
}

}  // namespace vessa::ui
