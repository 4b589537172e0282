/*
 * Shows the release notes in a bottom sheet whose content follows a shared model.
 * showReleaseNotesSheet makes the model and the content, hands the content to the overlay, names
 * the panel and then waits for the close. The toggle button only tells the model to switch;
 * whenever the model reports a change, refresh() takes a new look from it and, if it differs from
 * the one held, rebuilds the header and the body from that. The builders read just the look and
 * the theme, so what is on screen is decided in one place.
 */
#include "ui/host_setup/release_notes_sheet.h"

#include <gtkmm/clipboard.h>
#include <gtkmm/label.h>

#include <utility>

#include "l10n/gen/app_localizations.h"
#include "state/kit/kit_paint.h"
#include "state/kit/overlays/snack_bars.h"
#include "ui/kit/accessible_id.h"
#include "ui/kit/action_button.h"
#include "ui/kit/centered_list.h"
#include "ui/kit/child_release.h"
#include "ui/kit/copy_feedback_button.h"
#include "ui/kit/label_attributes.h"
#include "ui/kit/overlays/unified_overlay.h"
#include "ui/kit/pulse/pulse_spinner.h"
#include "ui/ui_scale/ui_scale_scope.h"

namespace vessa::ui {

namespace {

// The kit's copy button draws a 24 icon on a 36 circle; these headers want
// a 16 icon beside 15 and 20 text, so the whole button is drawn at that scale.
constexpr double kCopyIconScale = 16.0 / 24.0;
// In unscaled units. The 36 circle shrinks to 36 * 16 / 24 = 24, so 28 leaves 2 free on each side
// of it.
constexpr double kCopyButtonSize = 28;

// Changes only the drawing and the size asked for; the rest comes from the kit's button unchanged.
class SmallCopyButton : public CopyFeedbackIconButton {
 public:
  using CopyFeedbackIconButton::CopyFeedbackIconButton;

 protected:
  bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override {
    const double x = get_allocated_width() / 2.0, y = get_allocated_height() / 2.0;
    cr->save();
    // Scales about the centre: the origin goes to the middle, the scale applies, and the origin
    // goes back. In a 28 wide button x is 14, so the circle's right edge at 14 + 18 lands at 14 +
    // 12 = 26. Without the two moves the drawing would shrink towards the top left corner.
    cr->translate(x, y);
    cr->scale(kCopyIconScale, kCopyIconScale);
    cr->translate(-x, -y);
    CopyFeedbackIconButton::on_draw(cr);
    cr->restore();
    return true;
  }
  void get_preferred_width_vfunc(int& minimum, int& natural) const override {
    // Minimum and natural are equal, so beside a long title it is the title that wraps, not this
    // button that gives way.
    minimum = natural = UiScaleScope::pixelsOf(*this, kCopyButtonSize);
  }
  void get_preferred_height_vfunc(int& minimum, int& natural) const override {
    minimum = natural = UiScaleScope::pixelsOf(*this, kCopyButtonSize);
  }
};

// A short outlined word in the primary colour beside a build's title.
class Badge : public Gtk::Box {
 public:
  Badge(const std::string& text, const AppTheme& theme) : outline_(theme.colorScheme.primary) {
    set_name("release-notes-current-badge");
    set_app_paintable(true);
    set_valign(Gtk::ALIGN_CENTER);
    auto* label = Gtk::make_managed<Gtk::Label>(text);
    // The text shares the outline's colour, which is read once from the theme passed in; a badge
    // keeps it until refresh() replaces the badge.
    setLabelAttributes(*label, {.family = theme.fontFamily, .size = 11, .weight = 600}, outline_);
    label->set_margin_start(8);
    label->set_margin_end(8);
    label->set_margin_top(2);
    label->set_margin_bottom(2);
    pack_start(*label, Gtk::PACK_SHRINK);
  }

 protected:
  bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override {
    const double width = get_allocated_width(), height = get_allocated_height();
    roundedRectangle(cr->cobj(), {0.5, 0.5, width - 1, height - 1}, (height - 1) / 2);
    setSourceArgb(cr->cobj(), outline_, 1);
    cr->set_line_width(1);
    cr->stroke();
    // The base class draws the children, so the word comes after the outline and on top of it.
    return Gtk::Box::on_draw(cr);
  }

 private:
  Argb outline_;
};

// The name is the widget's name, not its text. The label is managed, so the container it is packed
// into owns it.
Gtk::Label* styledLabel(const std::string& text, const KitTextStyle& style, Argb color, const char* name) {
  auto* label = Gtk::make_managed<Gtk::Label>(text);
  label->set_name(name);
  label->set_xalign(0);
  label->set_line_wrap(true);
  // Breaks inside a word when the word alone is wider than the line; otherwise one long word would
  // force the sheet wider.
  label->set_line_wrap_mode(Pango::WRAP_WORD_CHAR);
  auto attributes = labelAttributes(style, color);
  // The line height is a factor of the font's own, so 1.45 at size 14 adds to the spacing without
  // changing the glyphs. A style without one keeps the font's spacing. The list takes ownership of
  // the attribute, so it is not freed here.
  if (style.lineHeight > 0) pango_attr_list_insert(attributes.gobj(), pango_attr_line_height_new(style.lineHeight));
  label->set_attributes(attributes);
  return label;
}

// Title, copy button and badge on one line; a long title wraps beside them.
Gtk::Box* headerRow(const std::vector<Gtk::Widget*>& children) {
  auto* row = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 8);
  for (auto* child : children) {
    child->set_valign(Gtk::ALIGN_CENTER);
    row->pack_start(*child, Gtk::PACK_SHRINK);
  }
  return row;
}

void clear(Gtk::Box& box) {
  // get_children() returns a list of its own, so taking children out of the box does not disturb
  // the loop.
  for (auto* child : box.get_children()) releaseChild(box, *child);
}

}  // namespace

ReleaseNotesSheetContent::ReleaseNotesSheetContent(FrameContext& context,
                                                   std::shared_ptr<ReleaseNotesSheetModel> model)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL, 16), context_(context), texts_(context.l10n.l10n()), model_(std::move(model)) {
  set_name("release-notes-sheet-content");
  headerSlot_.set_name("release-notes-header");
  body_.set_name("release-notes-body");
  pack_start(headerSlot_, Gtk::PACK_SHRINK);
  pack_start(body_, Gtk::PACK_SHRINK);
  toggle_ = Gtk::make_managed<AppActionButton>("", ActionStyle::transparent, context_.theme);
  toggle_->set_name("release-notes-toggle");
  setAccessibleId(*toggle_, "release-notes-toggle");
  toggle_->set_halign(Gtk::ALIGN_END);
  toggle_->signal_clicked().connect([this] { model_->toggleShowAll(); });
  pack_start(*toggle_, Gtk::PACK_SHRINK);
  // Comes after the toggle is made, because refresh() sets its label. The callback holds a bare
  // `this`, which ties it to the destructor below.
  model_->setOnChanged([this] { refresh(); });
  refresh();
}

// The model is shared and may outlive this widget, so the callback is taken off before `this`
// goes.
ReleaseNotesSheetContent::~ReleaseNotesSheetContent() { model_->setOnChanged(nullptr); }

void ReleaseNotesSheetContent::setPanel(Gtk::Widget& panel) {
  panel_ = &panel;
  // look_ is already filled here, since the constructor ends with a refresh(). Later title changes
  // reach the panel through refresh().
  panel_->get_accessible()->set_name(look_->title);
}

Gtk::Widget* ReleaseNotesSheetContent::copyButton(const std::string& text, const std::string& name,
                                                  const ReleaseNotesSheetLook& look) {
  // The text is captured by value: the button goes on copying the text it was built with, even
  // after look_ has been replaced.
  auto* button = Gtk::make_managed<SmallCopyButton>(
      look.copyTooltip, std::string(texts_->commonCopied()),
      [this, text] {
        Gtk::Clipboard::get_for_display(get_display(), GDK_SELECTION_CLIPBOARD)->set_text(text);
        AppSnackBars::showInfo(context_.overlay.slot(), std::string(texts_->commonCopied()));
      },
      context_.theme);
  button->set_name(name);
  setAccessibleId(*button, name);
  return button;
}

Gtk::Widget* ReleaseNotesSheetContent::header(const ReleaseNotesSheetLook& look) {
  const auto theme = context_.theme();
  std::vector<Gtk::Widget*> parts{styledLabel(look.title, {.family = theme.fontFamily, .size = 20, .weight = 600},
                                              theme.colorScheme.onSurface, "release-notes-title")};
  // A look without a header text to copy gets the title alone.
  if (look.headerCopyText) parts.push_back(copyButton(*look.headerCopyText, "release-notes-copy-current", look));
  return headerRow(parts);
}

Gtk::Widget* ReleaseNotesSheetContent::item(const ReleaseNoteItemLook& item, const ReleaseNotesSheetLook& look) {
  const auto theme = context_.theme();
  const auto& scheme = theme.colorScheme;
  const std::string build = std::to_string(item.entry.build);
  auto* column = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 4);
  column->set_name("release-notes-item-" + build);
  // In the history each build carries its own title, copy button and, if it is the running one,
  // badge. Outside it the sheet's header already has the title and the copy button, so the item
  // starts at its version line. The build number keeps the names apart: build 42 gives
  // "release-notes-item-42" and "release-notes-copy-42".
  const bool inHistory = look.body == ReleaseNotesBodyKind::history;
  if (inHistory) {
    std::vector<Gtk::Widget*> parts{styledLabel(item.title, {.family = theme.fontFamily, .size = 15, .weight = 700},
                                                scheme.onSurface, "release-notes-item-title"),
                                    copyButton(item.copyText, "release-notes-copy-" + build, look)};
    if (item.current) parts.push_back(Gtk::make_managed<Badge>(look.badgeLabel, theme));
    column->pack_start(*headerRow(parts), Gtk::PACK_SHRINK);
  }
  column->pack_start(*styledLabel(item.versionLine, {.family = theme.fontFamily, .size = 13},
                                  scheme.onSurfaceVariant, "release-notes-version-line"),
                     Gtk::PACK_SHRINK);
  if (item.notes) {
    auto* notes = styledLabel(*item.notes, {.family = theme.fontFamily, .size = 14, .lineHeight = 1.45},
                              scheme.onSurface, "release-notes-notes");
    // The running build's note alone can be selected; a history is read.
    notes->set_selectable(!inHistory);
    notes->set_margin_top(4);
    column->pack_start(*notes, Gtk::PACK_SHRINK);
  }
  return column;
}

void ReleaseNotesSheetContent::refresh() {
  auto look = model_->look();
  // An equal look leaves the widgets alone, so a report that changes nothing does not lose a text
  // selection or restart the spinner.
  if (look_ && *look_ == look) return;
  // Stored before anything is built, because the builders below read from look_.
  look_ = std::move(look);
  const auto theme = context_.theme();
  clear(headerSlot_);
  headerSlot_.pack_start(*header(*look_), Gtk::PACK_EXPAND_WIDGET);
  clear(body_);
  switch (look_->body) {
    case ReleaseNotesBodyKind::loading: {
      auto* spinner = Gtk::make_managed<PulseSpinner>(nullptr, context_.theme, 18, std::nullopt, 1200);
      spinner->set_name("release-notes-loading");
      spinner->set_halign(Gtk::ALIGN_CENTER);
      body_.pack_start(*spinner, Gtk::PACK_SHRINK);
      break;
    }
    case ReleaseNotesBodyKind::failed:
    case ReleaseNotesBodyKind::empty:
      body_.pack_start(*styledLabel(look_->message.value_or(""), {.family = theme.fontFamily, .size = 14},
                                    theme.colorScheme.onSurfaceVariant, "release-notes-message"),
                       Gtk::PACK_SHRINK);
      break;
    case ReleaseNotesBodyKind::current:
      // Relies on the model filling currentNote whenever it gives the kind `current`.
      body_.pack_start(*item(*look_->currentNote, *look_), Gtk::PACK_SHRINK);
      break;
    case ReleaseNotesBodyKind::history:
      for (const auto& entry : look_->history) body_.pack_start(*item(entry, *look_), Gtk::PACK_SHRINK);
      break;
  }
  toggle_->setLabel(look_->toggleLabel);
  // The widgets just built start hidden, so they have to be shown after each rebuild.
  show_all_children();
  // Null during the constructor's own refresh, which runs before setPanel().
  if (panel_ != nullptr) panel_->get_accessible()->set_name(look_->title);
}

Task<void> showReleaseNotesSheet(FrameContext& context) {
  auto model = std::make_shared<ReleaseNotesSheetModel>(context.container, context.l10n.l10n());
  auto* content = Gtk::make_managed<ReleaseNotesSheetContent>(context, model);
  OverlayOptions options;
  options.content = heightFollowingWidth(*content);
  options.bottomAnchored = true;
  options.captureKey = "release-notes-sheet";
  // Shown before the panel is asked for, since the panel is looked up as the overlay's topmost.
  // The result is awaited only at the end, so the naming happens while the sheet is open. The
  // content keeps a reference to `context`, which must therefore outlive the sheet.
  auto closed = context.overlay.show(std::move(options));
  if (auto* panel = context.overlay.topPanel()) {
    panel->set_name("release-notes-sheet");
    setAccessibleId(*panel, "release-notes-sheet");
    content->setPanel(*panel);
  }
  co_await closed;
}

}  // namespace vessa::ui
