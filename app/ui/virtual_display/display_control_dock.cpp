#include "ui/virtual_display/display_control_dock.h"

#include <glibmm/main.h>
#include <gtkmm/button.h>
#include <gtkmm/label.h>
#include <pangomm/fontdescription.h>

#include <cmath>
#include <map>
#include <vector>

#include "l10n/gen/app_localizations.h"
#include "state/session_catalog/selected_project.h"
#include "state/virtual_display/display_source.h"
#include "ui/kit/accessible_id.h"
#include "ui/kit/horizontal_pointer_scroll.h"
#include "ui/kit/icon_button.h"
#include "ui/kit/icon_glyph.h"
#include "ui/kit/label_attributes.h"

namespace vessa::ui {
namespace {

constexpr double kDockChipLabelSize = 13;

struct DisplayDockKeys {
  const char* scroll;
  const char* row;
};

DisplayDockKeys displayDockKeysOf(DisplayDockPlacement placement) {
  switch (placement) {
    case DisplayDockPlacement::windowedStrip:
      return {"display-source-scroll", "display-mini-controls"};
    case DisplayDockPlacement::keyboardBar:
      return {"display-source-scroll", "display-fullscreen-keyboard-controls-row"};
    case DisplayDockPlacement::floatingPill:
      break;
  }
  return {"display-fullscreen-controls-scroll", "display-fullscreen-controls-row"};
}

void nameDockWidget(Gtk::Widget& widget, const std::string& key) {
  widget.set_name(key);
  setAccessibleId(widget, key);
}

}  // namespace

struct DisplayControlDock::Impl {
  Gtk::Box* row = nullptr;
  HorizontalPointerScroll* scroll = nullptr;
  Gtk::Button* chip = nullptr;
  Gtk::Label* chipGlyph = nullptr;
  Gtk::Label* chipLabel = nullptr;
  Gtk::Label* chipArrow = nullptr;
  std::map<DisplayDockControl, IconButton*> buttons;
  std::vector<ListenerRegistration> sessionListeners;
  ProviderSubscription preference, selectedHost;
  std::string watchedHost;
  sigc::connection pendingRebuild;
  double width = 0;
  double charWidth = 7;
};

DisplayControlDock::DisplayControlDock(ProviderContainer& container, std::shared_ptr<VirtualDisplaySession> session,
                                       std::function<AppTheme()> theme, std::shared_ptr<const AppLocalizations> texts)
    : Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 0),
      container_(container),
      session_(std::move(session)),
      theme_(std::move(theme)),
      texts_(std::move(texts)),
      impl_(std::make_unique<Impl>()) {
  auto& impl = *impl_;
  impl.row = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 0);
  impl.row->set_halign(Gtk::ALIGN_CENTER);

  impl.chip = Gtk::make_managed<Gtk::Button>();
  impl.chip->set_relief(Gtk::RELIEF_NONE);
  auto* chipContent = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 0);
  impl.chipGlyph = Gtk::make_managed<Gtk::Label>();
  impl.chipLabel = Gtk::make_managed<Gtk::Label>();
  impl.chipLabel->set_ellipsize(Pango::ELLIPSIZE_END);
  impl.chipLabel->set_single_line_mode(true);
  impl.chipLabel->set_margin_start(6);
  impl.chipLabel->set_no_show_all(true);
  impl.chipArrow = Gtk::make_managed<Gtk::Label>();
  setIconGlyph(*impl.chipArrow, KitIcon::expandMore);
  chipContent->pack_start(*impl.chipGlyph, Gtk::PACK_SHRINK);
  chipContent->pack_start(*impl.chipLabel, Gtk::PACK_SHRINK);
  chipContent->pack_start(*impl.chipArrow, Gtk::PACK_SHRINK);
  impl.chip->add(*chipContent);
  impl.chip->signal_clicked().connect([this] {
    if (view_.chip.opensPicker && inputs_.onOpenApps) inputs_.onOpenApps();
  });
  impl.row->pack_start(*impl.chip, Gtk::PACK_SHRINK);

  const auto addButton = [&](DisplayDockControl control, std::function<void()> press) {
    auto* button = Gtk::make_managed<IconButton>("", KitIcon::close, theme_, std::move(press));
    // Shown or hidden by the rebuild alone, whatever shows the window.
    button->set_no_show_all(true);
    impl.buttons[control] = button;
    impl.row->pack_start(*button, Gtk::PACK_SHRINK);
  };
  addButton(DisplayDockControl::keyboard, [this] { if (inputs_.onToggleKeyboard) inputs_.onToggleKeyboard(); });
  addButton(DisplayDockControl::fullScreen, [this] { if (inputs_.onToggleFullScreen) inputs_.onToggleFullScreen(); });
  addButton(DisplayDockControl::theatre, [this] { if (inputs_.onToggleTheatre) inputs_.onToggleTheatre(); });
  addButton(DisplayDockControl::close, [this] { if (inputs_.onClose) inputs_.onClose(); });

  impl.scroll = Gtk::make_managed<HorizontalPointerScroll>(*impl.row);
  impl.scroll->hideScrollbar();
  // The strip starts at its right end: when the row is too wide the close
  // button stays in view and the chip is what scrolls away.
  auto adjustment = impl.scroll->adjustment();
  adjustment->signal_changed().connect([adjustment] {
    adjustment->set_value(adjustment->get_upper() - adjustment->get_page_size());
  });
  pack_start(*impl.scroll, Gtk::PACK_EXPAND_WIDGET);

  if (session_) {
    const auto again = [this] { rebuild(); };
    impl.sessionListeners.push_back(session_->primaryOnly.addListener(again));
    impl.sessionListeners.push_back(session_->displays.addListener(again));
    impl.sessionListeners.push_back(session_->createMode.addListener(again));
    impl.sessionListeners.push_back(session_->applications.addListener(again));
    impl.sessionListeners.push_back(session_->selectedWindowId.addListener(again));
  }
  impl.selectedHost = container_.listen(selectedProjectHostIdProvider, [this](const auto&, const auto&) { rebuild(); });

  auto context = get_pango_context();
  const auto look = theme_();
  Pango::FontDescription font(look.fontFamily);
  font.set_size(static_cast<int>(kDockChipLabelSize * PANGO_SCALE));
  const auto metrics = context->get_metrics(font);
  impl.charWidth = std::max(1.0, metrics.get_approximate_char_width() / static_cast<double>(PANGO_SCALE));
  rebuild();
  show_all();
}

DisplayControlDock::~DisplayControlDock() { impl_->pendingRebuild.disconnect(); }

void DisplayControlDock::setInputs(DisplayControlDockInputs inputs) {
  inputs_ = std::move(inputs);
  watchPreference();
  rebuild();
}

void DisplayControlDock::watchPreference() {
  auto& impl = *impl_;
  if (impl.watchedHost == inputs_.hostId && impl.preference.isOpen()) return;
  impl.watchedHost = inputs_.hostId;
  impl.preference = container_.listen(virtualDisplayPreferenceProvider(inputs_.hostId),
                                      [this](const auto&, const auto&) { rebuild(); });
}

void DisplayControlDock::on_size_allocate(Gtk::Allocation& allocation) {
  Gtk::Box::on_size_allocate(allocation);
  auto& impl = *impl_;
  if (allocation.get_width() == impl.width) return;
  impl.width = allocation.get_width();
  // The chip's width follows the dock's; changing it now would resize the
  // row inside its own allocation.
  if (impl.pendingRebuild.connected()) return;
  impl.pendingRebuild = Glib::signal_idle().connect([this] {
    rebuild();
    return false;
  });
}

void DisplayControlDock::rebuild() {
  auto& impl = *impl_;
  DisplayDockInputs in;
  in.width = impl.width;
  in.compact = inputs_.placement == DisplayDockPlacement::windowedStrip;
  in.fullScreen = inputs_.fullScreen;
  in.theatre = inputs_.theatre;
  in.keyboardVisible = inputs_.keyboardVisible;
  in.hostId = inputs_.hostId;
  in.hostName = inputs_.hostName;
  in.selectedProjectHostId = *container_.read(selectedProjectHostIdProvider);
  if (session_) {
    in.primaryOnly = session_->primaryOnly.value();
    in.displays = session_->displays.value();
    in.applications = session_->applications.value();
    in.selectedWindowId = session_->selectedWindowId.value();
    in.createMode = session_->createMode.value();
  }
  if (!inputs_.hostId.empty()) {
    const auto preference = container_.read(virtualDisplayPreferenceProvider(inputs_.hostId));
    if (const auto* stored = preference.valueOrNull()) in.preference = *stored;
  }
  view_ = displayDockView(in, *texts_);

  const auto look = theme_();
  const auto keys = displayDockKeysOf(inputs_.placement);
  nameDockWidget(*impl.scroll, keys.scroll);
  nameDockWidget(*impl.row, keys.row);
  // The floating controls keep their own width; the bars centre the row.
  const bool pill = inputs_.placement == DisplayDockPlacement::floatingPill;
  impl.scroll->set_hexpand(!pill);
  impl.scroll->set_halign(pill ? Gtk::ALIGN_CENTER : Gtk::ALIGN_FILL);
  impl.scroll->takeChildWidth(pill);

  const auto& chip = view_.chip;
  const Argb foreground = look.colorScheme.onSurface;
  setIconGlyph(*impl.chipGlyph, chip.icon);
  setLabelAttributes(*impl.chipGlyph, KitTextStyle{.family = std::string(kitIconFontFamily), .size = 18}, foreground);
  setLabelAttributes(*impl.chipArrow, KitTextStyle{.family = std::string(kitIconFontFamily), .size = 18}, foreground);
  impl.chipLabel->set_text(chip.label);
  setLabelAttributes(*impl.chipLabel, KitTextStyle{.family = look.fontFamily, .size = kDockChipLabelSize}, foreground);
  impl.chipLabel->set_max_width_chars(std::max(1, static_cast<int>(std::floor(chip.labelWidthLimit / impl.charWidth))));
  impl.chipLabel->set_visible(!chip.hideLabel);
  impl.chip->set_tooltip_text(chip.tooltip);
  impl.chip->get_accessible()->set_name(chip.tooltip);
  impl.chip->set_size_request(-1, static_cast<int>(view_.minHeight));

  const int side = static_cast<int>(view_.slotWidth);
  for (auto& [control, button] : impl.buttons) button->set_visible(false);
  for (const auto& shown : view_.buttons) {
    auto* button = impl.buttons.at(shown.control);
    button->setFace(shown.tooltip, shown.icon);
    button->setActive(shown.selected);
    button->set_size_request(side, side);
    button->set_visible(true);
  }
}

}  // namespace vessa::ui
