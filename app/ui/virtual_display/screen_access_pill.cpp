/*
 * Draws a host's screen access state as a button with an eye icon and a label. setState and the
 * constructor both end in restyle, which turns the state into a look and writes it to the icon,
 * label, accessible name and tooltip.
 */
#include "ui/virtual_display/screen_access_pill.h"

#include "l10n/gen/app_localizations.h"
#include "ui/kit/accessible_id.h"
#include "ui/kit/icon_glyph.h"
#include "ui/kit/label_attributes.h"

namespace vessa::ui {

ScreenAccessPill::ScreenAccessPill(std::function<AppTheme()> theme, std::shared_ptr<const AppLocalizations> texts,
                                   std::function<void()> onTap)
    : theme_(std::move(theme)), texts_(std::move(texts)), onTap_(std::move(onTap)) {
  set_name("screen-access-pill");
  setAccessibleId(*this, "screen-access-pill");
  set_relief(Gtk::RELIEF_NONE);
  set_valign(Gtk::ALIGN_CENTER);
  eye_.set_single_line_mode(true);
  label_.set_single_line_mode(true);
  row_.pack_start(eye_, Gtk::PACK_SHRINK);
  row_.pack_start(label_, Gtk::PACK_SHRINK);
  add(row_);
  // The handler reads `onTap_` at the click, so setOnTap can replace it without connecting again.
  signal_clicked().connect([this] {
    if (onTap_) onTap_();
  });
  restyle();
}

void ScreenAccessPill::setState(HostScreenAccessState state) {
  if (state == state_) return;
  state_ = state;
  restyle();
}

void ScreenAccessPill::restyle() {
  look_ = screenAccessPillLook(state_, *texts_);
  // An unavailable pill is not placed; meanwhile it draws as one that cannot
  // see.
  const auto shown = look_.value_or(*screenAccessPillLook(HostScreenAccessState::available, *texts_));
  const auto look = theme_();
  // A warning uses the status colour at full strength for both parts; otherwise the label is
  // slightly fainter than the eye.
  const bool warning = shown.tone == ScreenAccessPillTone::warning;
  setIconGlyph(eye_, shown.eyeOpen ? KitIcon::visibility : KitIcon::visibilityOff);
  setLabelAttributes(eye_, KitTextStyle{std::string(kitIconFontFamily), 14, 400, 0},
                     warning ? look.statusColors.warning : withOpacity(look.colorScheme.onSurface, 0.55));
  label_.set_text(shown.label);
  setLabelAttributes(label_, KitTextStyle{look.fontFamily, 11, 400, 0},
                     warning ? look.statusColors.warning : withOpacity(look.colorScheme.onSurface, 0.45));
  // The button holds a row, which gives it no name of its own.
  get_accessible()->set_name(shown.label);
  set_tooltip_text(shown.tooltip);
}

}  // namespace vessa::ui
