/*
 * Supplies the pieces the step views are put together from: text styles, headings, cards, status
 * rows, commands to copy and hints for a fix. Text and icon colours are taken from the theme when
 * a widget is built, while the filled surfaces ask for the theme again on each draw. Child widgets
 * are managed, so their containers own them. A hint with a command holds a command block, which
 * reports a copy through the snack bar slot it finds in the step context.
 */
#include "ui/setup_assistant/setup_step_parts.h"

#include <gtkmm/clipboard.h>

#include <memory>
#include <utility>

#include "core/providers/provider_container.h"
#include "l10n/gen/app_localizations.h"
#include "state/kit/overlays/snack_bars.h"
#include "ui/kit/copy_feedback_button.h"
#include "ui/kit/icon_glyph.h"
#include "ui/kit/label_attributes.h"
#include "ui/kit/overlays/unified_overlay.h"
#include "ui/kit/pulse/pulse_spinner.h"

namespace vessa::ui {

namespace {

constexpr double kCardRadius = 16;
constexpr double kCommandRadius = 10;
// Larger than both the icon (20) and the spinner (16), so the texts beside it do not shift when a
// check finishes.
constexpr int kStatusBox = 22;
constexpr double kStatusIconSize = 20;
constexpr double kSpinnerSize = 16;
constexpr double kHintIconSize = 18;

// The outlined forms of the icon font, as the steps draw them.
KitIcon statusIcon(SetupCheckStatus status) {
  switch (status) {
    case SetupCheckStatus::pass:
      return KitIcon::checkCircleOutline;
    case SetupCheckStatus::fail:
      return KitIcon::errorOutline;
    case SetupCheckStatus::unsupported:
    case SetupCheckStatus::checking:
      break;
  }
  // A dash for a check that does not apply here. A running check would get it too, but the row
  // draws a spinner for that instead.
  return KitIcon::remove;
}

// Gives the last part of the icon's widget name, as in "setup-status-pass". No status at all
// counts as checking.
std::string_view statusName(std::optional<SetupCheckStatus> status) {
  switch (status.value_or(SetupCheckStatus::checking)) {
    case SetupCheckStatus::pass:
      return "pass";
    case SetupCheckStatus::fail:
      return "fail";
    case SetupCheckStatus::unsupported:
      return "unsupported";
    case SetupCheckStatus::checking:
      break;
  }
  return "checking";
}

Argb statusColor(SetupCheckStatus status, const AppTheme& theme) {
  // A success colour of 0 means the theme brings no status colours, and the whole set is then
  // derived from its colour scheme.
  const StatusColors& colors =
      theme.statusColors.success != 0 ? theme.statusColors : AppTheme::statusColorsFor(theme.colorScheme);
  switch (status) {
    case SetupCheckStatus::pass:
      return colors.success;
    case SetupCheckStatus::fail:
      // A failed check is shown in the warning colour.
      return colors.warning;
    case SetupCheckStatus::unsupported:
    case SetupCheckStatus::checking:
      break;
  }
  // The remaining states are neutral, so they get a faded text colour rather than a status colour.
  return withOpacity(theme.colorScheme.onSurfaceVariant, 0.6);
}

// The command's box: a rounded fill a step below the card it sits on.
class CommandSurface : public Gtk::Box {
 public:
  explicit CommandSurface(std::function<AppTheme()> theme)
      : Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 8), theme_(std::move(theme)) {
    set_app_paintable(true);
  }

 protected:
  bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override {
    const auto& scheme = theme_().colorScheme;
    // A colour of 0 counts as not set and falls back to the surface colour.
    const Argb fill = scheme.surfaceContainerHigh != 0 ? scheme.surfaceContainerHigh : scheme.surface;
    roundedRectangle(cr->cobj(), {0, 0, double(get_allocated_width()), double(get_allocated_height())},
                     kCommandRadius);
    setSourceArgb(cr->cobj(), fill);
    cr->fill();
    // The children are drawn by the base class, after the fill, or the fill would cover them.
    return Gtk::Box::on_draw(cr);
  }

 private:
  std::function<AppTheme()> theme_;
};

}  // namespace

KitTextStyle setupHeadlineStyle(const AppTheme& theme) { return {theme.fontFamily, 24, 600, 1.25}; }
KitTextStyle setupBodyStyle(const AppTheme& theme) { return {theme.fontFamily, 14, 400, 1.35}; }
KitTextStyle setupSmallStyle(const AppTheme& theme) { return {theme.fontFamily, 12, 400, 1.35}; }

void setUpSetupText(Gtk::Label& label, const std::string& text, const KitTextStyle& style, Argb color) {
  label.set_text(text);
  label.set_line_wrap(true);
  // Lines break between words; a word is split only when it does not fit on a line by itself, such
  // as a long path.
  label.set_line_wrap_mode(Pango::WRAP_WORD_CHAR);
  // The label fills the width it is given, and this keeps its text at the left edge instead of
  // centred in it.
  label.set_xalign(0);
  label.set_halign(Gtk::ALIGN_FILL);
  // Limits the natural width, so a long text wraps instead of asking for room for all of it on one
  // line.
  label.set_max_width_chars(60);
  setLabelAttributes(label, style, color);
}

SetupStepHeading::SetupStepHeading(const SetupStepContext& context, const std::string& title,
                                   const std::string& subtitle)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL, 8) {
  const AppTheme theme = context.theme();
  auto* titleLabel = Gtk::make_managed<Gtk::Label>();
  titleLabel->set_name("setup-step-title");
  setUpSetupText(*titleLabel, title, setupHeadlineStyle(theme), theme.colorScheme.onSurface);
  auto* subtitleLabel = Gtk::make_managed<Gtk::Label>();
  subtitleLabel->set_name("setup-step-subtitle");
  setUpSetupText(*subtitleLabel, subtitle, setupBodyStyle(theme), withOpacity(theme.colorScheme.onSurface, 0.7));
  pack_start(*titleLabel, Gtk::PACK_SHRINK);
  pack_start(*subtitleLabel, Gtk::PACK_SHRINK);
  show_all_children();
}

SetupCard::SetupCard(std::function<AppTheme()> theme) : theme_(std::move(theme)) {
  // Without a window of its own the card lets what lies behind show through its half-opaque fill
  // and around its rounded corners.
  set_visible_window(false);
  set_app_paintable(true);
  column_.set_margin_start(16);
  column_.set_margin_end(16);
  column_.set_margin_top(16);
  column_.set_margin_bottom(16);
  add(column_);
  // The column is shown here, so showing the card itself is enough to make it appear.
  column_.show();
}

bool SetupCard::on_draw(const Cairo::RefPtr<Cairo::Context>& cr) {
  const auto& scheme = theme_().colorScheme;
  const Argb fill = scheme.surfaceContainerHighest != 0 ? scheme.surfaceContainerHighest : scheme.surface;
  roundedRectangle(cr->cobj(), {0, 0, double(get_allocated_width()), double(get_allocated_height())}, kCardRadius);
  setSourceArgb(cr->cobj(), fill, 0.5);
  cr->fill();
  return Gtk::EventBox::on_draw(cr);
}

// Builds the row for one fixed status; nothing here changes it later, so a new status needs a new
// row.
SetupCheckStatusRow::SetupCheckStatusRow(const SetupStepContext& context, const std::string& label,
                                         std::optional<SetupCheckStatus> status,
                                         std::optional<std::string> detail)
    : Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 12) {
  const AppTheme theme = context.theme();
  set_name("setup-status-row");
  auto* iconBox = Gtk::make_managed<Gtk::Box>();
  iconBox->set_size_request(kStatusBox, kStatusBox);
  // Kept at the top, so the icon stays beside the label when the detail runs over several lines.
  iconBox->set_valign(Gtk::ALIGN_START);
  // A check with no result yet looks the same as one that is running.
  const SetupCheckStatus shown = status.value_or(SetupCheckStatus::checking);
  if (shown == SetupCheckStatus::checking) {
    auto* spinner = Gtk::make_managed<PulseSpinner>(nullptr, context.theme, kSpinnerSize);
    spinner->set_name("setup-status-checking");
    spinner->set_halign(Gtk::ALIGN_CENTER);
    spinner->set_valign(Gtk::ALIGN_CENTER);
    iconBox->pack_start(*spinner, Gtk::PACK_EXPAND_WIDGET);
  } else {
    auto* icon = Gtk::make_managed<Gtk::Label>();
    // The status has a value here, since a missing one was turned into checking and went to the
    // spinner branch.
    icon->set_name("setup-status-" + std::string(statusName(status)));
    setIconGlyph(*icon, statusIcon(shown));
    setLabelAttributes(*icon, {.family = std::string(kitIconFontFamily), .size = kStatusIconSize},
                       statusColor(shown, theme));
    iconBox->pack_start(*icon, Gtk::PACK_EXPAND_WIDGET);
  }

  auto* texts = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 2);
  texts->set_valign(Gtk::ALIGN_CENTER);
  auto* title = Gtk::make_managed<Gtk::Label>();
  title->set_name("setup-status-label");
  setUpSetupText(*title, label, setupBodyStyle(theme), theme.colorScheme.onSurface);
  texts->pack_start(*title, Gtk::PACK_SHRINK);
  // An empty detail is treated like none, so it leaves no blank line under the label.
  if (detail && !detail->empty()) {
    auto* detailLabel = Gtk::make_managed<Gtk::Label>();
    detailLabel->set_name("setup-status-detail");
    setUpSetupText(*detailLabel, *detail, setupSmallStyle(theme), theme.colorScheme.onSurfaceVariant);
    // The limit of three lines works only together with wrapping and the ellipsis set below; a
    // longer detail ends in dots.
    detailLabel->set_lines(3);
    detailLabel->set_ellipsize(Pango::ELLIPSIZE_END);
    texts->pack_start(*detailLabel, Gtk::PACK_SHRINK);
  }

  // Packed even while empty: the texts take up the free width, and whatever is put in here later
  // stands at the right edge.
  trailing_.set_valign(Gtk::ALIGN_CENTER);
  pack_start(*iconBox, Gtk::PACK_SHRINK);
  pack_start(*texts, Gtk::PACK_EXPAND_WIDGET);
  pack_end(trailing_, Gtk::PACK_SHRINK);
  show_all_children();
}

CommandBlock::CommandBlock(const SetupStepContext& context, std::string command) {
  const AppTheme theme = context.theme();
  set_visible_window(false);
  set_name("setup-command-block");
  auto* surface = Gtk::make_managed<CommandSurface>(context.theme);
  auto* text = Gtk::make_managed<Gtk::Label>(command);
  text->set_name("setup-command-text");
  text->set_selectable(true);
  // Selectable by the pointer only: the copy button is the keyboard's way,
  // and a focused label would start out all selected.
  text->set_can_focus(false);
  text->set_line_wrap(true);
  // Commands can hold long runs without spaces, so lines may break at any character. This affects
  // only the display: the copy button puts the original string on the clipboard.
  text->set_line_wrap_mode(Pango::WRAP_CHAR);
  text->set_xalign(0);
  text->set_max_width_chars(50);
  text->set_margin_start(12);
  text->set_margin_top(10);
  text->set_margin_bottom(10);
  text->set_valign(Gtk::ALIGN_CENTER);
  setLabelAttributes(*text, {AppTheme::monoFamilyList(), 12, 400, 1.3}, theme.colorScheme.onSurface);

  const auto texts = context.l10n.l10n();
  // The container's slot is preferred, then the overlay's. With neither, copying still works and
  // only the message is left out. The pointer is not owning, so the slot has to outlive this
  // block.
  SnackBarSlot* slot = context.container != nullptr ? context.container->read(snackBarSlotProvider).get()
                       : context.overlay != nullptr ? &context.overlay->slot()
                                                    : nullptr;
  // The command and the message are captured by value, because the context and the translations
  // are only at hand during construction, while the click comes later.
  auto onCopy = [this, command, slot, copied = std::string(texts->commonCopied())] {
    // The display is looked up at the click, so the text goes to the clipboard of the display the
    // block is on.
    Gtk::Clipboard::get_for_display(get_display(), GDK_SELECTION_CLIPBOARD)->set_text(command);
    if (slot != nullptr) AppSnackBars::showInfo(*slot, copied);
  };
  auto* copy = Gtk::make_managed<CopyFeedbackIconButton>(std::string(texts->commonCopyCommand()),
                                                         std::string(texts->commonCopied()), std::move(onCopy),
                                                         context.theme);
  copy->set_name("setup-command-copy");
  copy->set_valign(Gtk::ALIGN_CENTER);
  copy->set_margin_end(4);
  surface->pack_start(*text, Gtk::PACK_EXPAND_WIDGET);
  surface->pack_end(*copy, Gtk::PACK_SHRINK);
  add(*surface);
  show_all_children();
}

LinuxFixHint::LinuxFixHint(const SetupStepContext& context, const std::string& hint,
                           std::optional<std::string> command)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL, 8) {
  const AppTheme theme = context.theme();
  set_name("setup-fix-hint");
  auto* line = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 8);
  auto* icon = Gtk::make_managed<Gtk::Label>();
  setIconGlyph(*icon, KitIcon::infoOutline);
  const Argb muted = theme.colorScheme.onSurfaceVariant;
  // The icon shares the text's muted colour, so the hint stays less prominent than the status
  // row's label.
  setLabelAttributes(*icon, {.family = std::string(kitIconFontFamily), .size = kHintIconSize}, muted);
  icon->set_valign(Gtk::ALIGN_START);
  auto* text = Gtk::make_managed<Gtk::Label>();
  text->set_name("setup-fix-hint-text");
  setUpSetupText(*text, hint, setupSmallStyle(theme), muted);
  text->set_valign(Gtk::ALIGN_CENTER);
  line->pack_start(*icon, Gtk::PACK_SHRINK);
  line->pack_start(*text, Gtk::PACK_EXPAND_WIDGET);
  pack_start(*line, Gtk::PACK_SHRINK);
  // Without a command the hint is only the line of text. The string is moved out of the parameter,
  // which is this constructor's own copy.
  if (command) pack_start(*Gtk::make_managed<CommandBlock>(context, std::move(*command)), Gtk::PACK_SHRINK);
  show_all_children();
}

}  // namespace vessa::ui
