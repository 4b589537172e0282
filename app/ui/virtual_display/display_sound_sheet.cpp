#include "ui/virtual_display/display_sound_sheet.h"

#include "l10n/gen/app_localizations.h"
#include "ui/kit/accessible_id.h"
#include "ui/kit/label_attributes.h"
#include "ui/kit/overlays/unified_overlay.h"

namespace vessa::ui {
namespace {

constexpr double kDisabledOpacity = 0.38;

}  // namespace

SheetSwitchTile::SheetSwitchTile(std::function<AppTheme()> theme, std::string key) : theme_(std::move(theme)) {
  set_name(key);
  setAccessibleId(*this, key);
  set_visible_window(false);
  // Taps on the switch reach the row too: the row decides what a tap does.
  set_above_child(true);
  add_events(Gdk::BUTTON_PRESS_MASK | Gdk::BUTTON_RELEASE_MASK);
  row_.set_margin_top(8);
  row_.set_margin_bottom(8);
  title_.set_halign(Gtk::ALIGN_START);
  title_.set_single_line_mode(true);
  title_.set_ellipsize(Pango::ELLIPSIZE_END);
  subtitle_.set_halign(Gtk::ALIGN_START);
  subtitle_.set_xalign(0);
  subtitle_.set_line_wrap(true);
  subtitle_.set_lines(2);
  subtitle_.set_ellipsize(Pango::ELLIPSIZE_END);
  column_.pack_start(title_, Gtk::PACK_SHRINK);
  column_.pack_start(subtitle_, Gtk::PACK_SHRINK);
  switch_.set_valign(Gtk::ALIGN_CENTER);
  switch_.set_can_focus(false);
  row_.pack_start(column_, Gtk::PACK_EXPAND_WIDGET);
  row_.pack_start(switch_, Gtk::PACK_SHRINK);
  add(row_);
  show_all();
}

void SheetSwitchTile::setRow(const SheetSwitchRow& row, std::function<void(bool)> onChanged) {
  onChanged_ = row.enabled ? std::move(onChanged) : nullptr;
  value_ = row.value;
  const auto look = theme_();
  const double opacity = enabled() ? 1.0 : kDisabledOpacity;
  title_.set_text(row.title);
  subtitle_.set_text(row.subtitle);
  setLabelAttributes(title_, KitTextStyle{look.fontFamily, 14, 500, 0},
                     withOpacity(look.colorScheme.onSurface, opacity));
  setLabelAttributes(subtitle_, KitTextStyle{look.fontFamily, 12, 400, 1.3},
                     withOpacity(look.colorScheme.onSurfaceVariant, opacity));
  switch_.set_active(value_);
  switch_.set_sensitive(enabled());
  get_accessible()->set_name(row.title);
  get_accessible()->set_description(row.subtitle);
}

void SheetSwitchTile::tap() {
  if (onChanged_) onChanged_(!value_);
}

bool SheetSwitchTile::on_button_release_event(GdkEventButton* event) {
  if (event->button != GDK_BUTTON_PRIMARY) return false;
  tap();
  return true;
}

DisplaySoundSheetContent::DisplaySoundSheetContent(DisplaySoundSheetParams params, std::function<AppTheme()> theme,
                                                   std::shared_ptr<const AppLocalizations> texts)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL, 4),
      params_(std::move(params)),
      texts_(std::move(texts)),
      playHere_(theme, "display-sound-play-here"),
      keepOnComputer_(theme, "display-sound-keep-on-computer") {
  set_name("display-sound-sheet");
  pack_start(playHere_, Gtk::PACK_SHRINK);
  pack_start(keepOnComputer_, Gtk::PACK_SHRINK);
  const auto again = [this] { refresh(); };
  if (params_.audioWanted) listeners_.push_back(params_.audioWanted->addListener(again));
  if (params_.hostMuteSupported) listeners_.push_back(params_.hostMuteSupported->addListener(again));
  if (params_.computerSound) listeners_.push_back(params_.computerSound->value.addListener(again));
  refresh();
  show_all();
}

DisplaySoundSheetContent::~DisplaySoundSheetContent() { listeners_.clear(); }

void DisplaySoundSheetContent::refresh() {
  const bool wanted = params_.audioWanted ? params_.audioWanted->value() : true;
  const bool canMute = params_.hostMuteSupported && params_.hostMuteSupported->value();
  const bool computer = params_.computerSound ? params_.computerSound->value.value() : true;
  const auto view = displaySoundSheetView(wanted, canMute, computer, *texts_);
  playHere_.setRow(view.playHere, [this](bool value) {
    if (params_.onWantedChanged) params_.onWantedChanged(value);
  });
  // The switch says whether the computer plays too; the host is told the
  // opposite, whether to mute.
  keepOnComputer_.setRow(view.keepOnComputer, [this](bool value) {
    if (params_.onMuteHostChanged) params_.onMuteHostChanged(!value);
  });
}

Task<void> showDisplaySoundSheet(UnifiedOverlay& overlay, std::function<AppTheme()> theme,
                                 std::shared_ptr<const AppLocalizations> texts, DisplaySoundSheetParams params) {
  auto* content = Gtk::make_managed<DisplaySoundSheetContent>(std::move(params), theme, texts);
  OverlayOptions options;
  options.title = std::string(texts->displaySoundSheetTitle());
  options.content = content;
  options.captureKey = "display-sound-sheet";
  co_await overlay.show(std::move(options));
}

}  // namespace vessa::ui
