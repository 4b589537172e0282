#include "ui/virtual_display/mac_apps_sheet.h"

#include <glibmm/main.h>
#include <gtkmm/button.h>
#include <gtkmm/label.h>
#include <gtkmm/menubutton.h>
#include <gtkmm/popover.h>
#include <gtkmm/separator.h>

#include <utility>

#include "core/async/timer.h"
#include "core/base/log.h"
#include "l10n/gen/app_localizations.h"
#include "state/kit/kit_paint.h"
#include "state/virtual_display/display_source.h"
#include "state/virtual_display/host_displays.h"
#include "state/virtual_display/mac_apps_display_row.h"
#include "ui/kit/accessible_id.h"
#include "ui/kit/horizontal_pointer_scroll.h"
#include "ui/kit/icon_glyph.h"
#include "ui/kit/label_attributes.h"
#include "ui/kit/overlays/unified_overlay.h"
#include "ui/kit/pulse/pulse_spinner.h"

namespace vessa::ui {
namespace {

constexpr auto kPickerRefreshEvery = seconds(3);

// What one opening of the sheet shares between its view and its refreshes.
struct MacAppsPickerState {
  ProviderContainer& container;
  std::string hostId;
  bool viewingDisplay = false;
  MacAppsSheetActions actions;
  bool open = true;
  bool waking = false;
  int refreshCount = 0;
  Future<void> running;
  Timer timer;
  Gtk::Widget* content = nullptr;  // null once the sheet is gone
  std::function<void()> changed;
};

Task<void> runPickerRefresh(std::shared_ptr<MacAppsPickerState> state) {
  ++state->refreshCount;
  if (state->viewingDisplay) co_return;
  auto displays = state->container.read(hostDisplaysProvider(state->hostId).notifier());
  co_await displays->probe();
}

// Refreshes never overlap: one that comes while another runs shares it.
Future<void> refreshPicker(const std::shared_ptr<MacAppsPickerState>& state) {
  if (state->running.valid() && !state->running.isCompleted()) return state->running;
  state->running = runPickerRefresh(state).start();
  return state->running;
}

Task<void> runPickerAction(Future<void> action, std::string what) {
  try {
    co_await std::move(action);
  } catch (...) {
    logFailure("display picker", what, std::current_exception());
  }
}

// Closes the sheet, then hands the choice on.
void choosePickerAction(const std::shared_ptr<MacAppsPickerState>& state, const std::function<Future<void>()>& action, std::string what) {
  if (!state->open || !state->content) return;
  state->open = false;
  state->timer.cancel();
  UnifiedOverlay::closeRouteOf(*state->content, std::nullopt);
  if (action) spawn(runPickerAction(action(), what), what);
}

Task<void> wakeFromPicker(std::shared_ptr<MacAppsPickerState> state) {
  if (state->waking) co_return;
  state->waking = true;
  if (state->changed) state->changed();
  state->timer.cancel();
  // No probe of the sheet may still hold the host's display when it is asked to wake.
  if (state->running.valid() && !state->running.isCompleted()) {
    auto running = state->running;
    co_await running.settled();
  }
  if (!state->open) co_return;
  auto onWake = state->actions.onWake;
  choosePickerAction(state, onWake, "waking the displays");
}

void paintDisplayPill(const Cairo::RefPtr<Cairo::Context>& cr, Gtk::Widget& pill, const AppTheme& look,
               const MacAppsRowItem& item) {
  const auto& colors = look.colorScheme;
  const KitRect rect{0.5, 0.5, pill.get_allocated_width() - 1.0, pill.get_allocated_height() - 1.0};
  const double radius = rect.height / 2;
  auto* c = cr->cobj();
  if (item.filled) {
    roundedRectangle(c, rect, radius);
    setSourceArgb(c, colors.primary);
    cairo_fill(c);
  } else if (item.selected) {
    roundedRectangle(c, rect, radius);
    setSourceArgb(c, colors.primaryContainer);
    cairo_fill(c);
    strokeRoundedBorder(c, rect, radius, colors.primary, 1.5);
  } else {
    strokeRoundedBorder(c, rect, radius, colors.outlineVariant, 1);
  }
}

class MacAppsDisplayRowView : public Gtk::Box {
 public:
  MacAppsDisplayRowView(std::shared_ptr<MacAppsPickerState> state, std::function<AppTheme()> theme,
                 std::shared_ptr<const AppLocalizations> texts)
      : Gtk::Box(Gtk::ORIENTATION_VERTICAL, 0), state_(std::move(state)), theme_(std::move(theme)),
        texts_(std::move(texts)) {
    set_name("mac-apps-display-row");
    row_ = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 8);
    row_->set_halign(Gtk::ALIGN_CENTER);
    row_->set_valign(Gtk::ALIGN_CENTER);
    auto* scroll = Gtk::make_managed<HorizontalPointerScroll>(*row_);
    scroll->hideScrollbar();
    scroll->set_size_request(-1, 54);
    pack_start(*scroll, Gtk::PACK_SHRINK);
    state_->content = this;
    state_->changed = [this] { scheduleRebuild(); };
    auto again = [this](const auto&, const auto&) { scheduleRebuild(); };
    displays_ = state_->container.listen(hostDisplaysProvider(state_->hostId), again);
    preference_ = state_->container.listen(virtualDisplayPreferenceProvider(state_->hostId), again);
    rebuild();
  }

  ~MacAppsDisplayRowView() override {
    pending_.disconnect();
    state_->content = nullptr;
    state_->changed = nullptr;
    state_->open = false;
    state_->timer.cancel();
  }

 private:
  // Rebuilt from idle: a press may change what the row shows while its own
  // button is still handling the press.
  void scheduleRebuild() {
    if (pending_.connected()) return;
    pending_ = Glib::signal_idle().connect([this] {
      rebuild();
      return false;
    });
  }

  void rebuild() {
    for (auto* child : row_->get_children()) row_->remove(*child);
    auto& container = state_->container;
    const auto displays = container.read(hostDisplaysProvider(state_->hostId));
    const auto preference = container.read(virtualDisplayPreferenceProvider(state_->hostId));
    MacAppsDisplayRowInputs in;
    if (const auto* known = displays.valueOrNull()) in.displays = *known;
    in.loading = displays.isLoading();
    if (const auto* stored = preference.valueOrNull()) in.preference = *stored;
    in.viewingDisplay = state_->viewingDisplay;
    in.waking = state_->waking;
    for (const auto& item : macAppsDisplayRow(in, *texts_)) row_->pack_start(*itemView(item, in), Gtk::PACK_SHRINK);
    row_->show_all();
  }

  Gtk::Widget* itemView(const MacAppsRowItem& item, const MacAppsDisplayRowInputs& in) {
    const auto look = theme_();
    switch (item.kind) {
      case MacAppsRowItemKind::progress: {
        auto* ring = Gtk::make_managed<PulseSpinner>(nullptr, theme_, 18);
        ring->set_name("displays-loading");
        ring->set_valign(Gtk::ALIGN_CENTER);
        return ring;
      }
      case MacAppsRowItemKind::unavailableNotice: {
        auto* notice = Gtk::make_managed<Gtk::Label>(item.label);
        notice->set_name("displays-unavailable");
        notice->set_line_wrap(true);
        notice->set_justify(Gtk::JUSTIFY_CENTER);
        notice->set_max_width_chars(28);
        notice->set_size_request(-1, -1);
        setLabelAttributes(*notice, KitTextStyle{.family = look.fontFamily, .size = 12},
                           look.colorScheme.onSurfaceVariant);
        return notice;
      }
      default:
        break;
    }
    auto* pill = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 0);
    pill->set_size_request(96, 52);
    pill->set_valign(Gtk::ALIGN_CENTER);
    if (item.dimmed) pill->set_opacity(0.6);
    pill->signal_draw().connect(
        [pill, look, item](const Cairo::RefPtr<Cairo::Context>& cr) {
          paintDisplayPill(cr, *pill, look, item);
          return false;
        },
        false);
    const Argb foreground = item.filled ? look.colorScheme.onPrimary : look.colorScheme.onSurface;
    auto* main = Gtk::make_managed<Gtk::Button>();
    main->set_relief(Gtk::RELIEF_NONE);
    main->set_focus_on_click(false);
    auto* content = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 8);
    if (item.busy) {
      auto* ring = Gtk::make_managed<PulseSpinner>(nullptr, theme_, 18, foreground);
      ring->set_valign(Gtk::ALIGN_CENTER);
      content->pack_start(*ring, Gtk::PACK_SHRINK);
    } else {
      auto* glyph = Gtk::make_managed<Gtk::Label>();
      setIconGlyph(*glyph, item.icon);
      setLabelAttributes(*glyph, KitTextStyle{.family = std::string(kitIconFontFamily), .size = 20}, foreground);
      content->pack_start(*glyph, Gtk::PACK_SHRINK);
    }
    auto* label = Gtk::make_managed<Gtk::Label>(item.label);
    label->set_halign(Gtk::ALIGN_START);
    label->set_xalign(0);
    label->set_line_wrap(true);
    label->set_lines(2);
    label->set_ellipsize(Pango::ELLIPSIZE_END);
    label->set_max_width_chars(18);
    setLabelAttributes(*label, KitTextStyle{.family = look.fontFamily, .size = 13, .weight = item.selected ? 600 : 500},
                       foreground);
    content->pack_start(*label, Gtk::PACK_SHRINK);
    main->add(*content);
    main->get_accessible()->set_name(item.label);
    if (!item.key.empty()) {
      main->set_name(item.key);
      setAccessibleId(*main, item.key);
    }
    const auto state = state_;
    switch (item.kind) {
      case MacAppsRowItemKind::wake:
        main->signal_clicked().connect([state, busy = item.busy] {
          if (!busy) spawn(wakeFromPicker(state), "waking the displays");
        });
        break;
      case MacAppsRowItemKind::virtualDisplay:
        main->signal_clicked().connect([state] { chooseVirtual(state, std::nullopt); });
        break;
      default:
        main->signal_clicked().connect([state, id = item.displayId] {
          auto select = state->actions.onSelectDisplay;
          choosePickerAction(state, select ? std::function<Future<void>()>([select, id] { return select(id); }) : nullptr,
                 "showing a display");
        });
        break;
    }
    pill->pack_start(*main, Gtk::PACK_EXPAND_WIDGET);
    if (item.kind == MacAppsRowItemKind::virtualDisplay) {
      pill->pack_start(*Gtk::make_managed<Gtk::Separator>(Gtk::ORIENTATION_VERTICAL), Gtk::PACK_SHRINK);
      pill->pack_start(*aspectMenuButton(look, in.preference.mode == "virtual"), Gtk::PACK_SHRINK);
    }
    return pill;
  }

  static void chooseVirtual(const std::shared_ptr<MacAppsPickerState>& state, std::optional<VdVirtualAspect> aspect) {
    auto select = state->actions.onSelectVirtual;
    choosePickerAction(state, select ? std::function<Future<void>()>([select, aspect] { return select(aspect); }) : nullptr,
           "showing the virtual display");
  }

  Gtk::Widget* aspectMenuButton(const AppTheme& look, bool virtualMode) {
    auto* button = Gtk::make_managed<Gtk::MenuButton>();
    button->set_relief(Gtk::RELIEF_NONE);
    button->set_name("displays-virtual-aspect");
    setAccessibleId(*button, "displays-virtual-aspect");
    const std::string tooltip(texts_->appsChooseVirtualDisplaySize());
    button->set_tooltip_text(tooltip);
    button->get_accessible()->set_name(tooltip);
    auto* arrow = Gtk::make_managed<Gtk::Label>();
    setIconGlyph(*arrow, KitIcon::expandMore);
    setLabelAttributes(*arrow, KitTextStyle{.family = std::string(kitIconFontFamily), .size = 20},
                       virtualMode ? look.colorScheme.primary : look.colorScheme.onSurfaceVariant);
    button->remove();
    button->add(*arrow);
    auto* menu = Gtk::make_managed<Gtk::Popover>(*button);
    menu->set_name("displays-virtual-aspect-menu");
    menu->set_position(Gtk::POS_BOTTOM);
    auto* items = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 0);
    const auto state = state_;
    for (const auto aspect : macAppsVirtualAspects()) {
      auto* entry = Gtk::make_managed<Gtk::Button>(std::string(vdVirtualAspectLabel(aspect)));
      entry->set_relief(Gtk::RELIEF_NONE);
      entry->set_size_request(120, 48);
      entry->signal_clicked().connect([state, menu, aspect] {
        menu->popdown();
        chooseVirtual(state, aspect);
      });
      items->pack_start(*entry, Gtk::PACK_SHRINK);
    }
    items->show_all();
    menu->add(*items);
    button->set_popover(*menu);
    return button;
  }

  std::shared_ptr<MacAppsPickerState> state_;
  std::function<AppTheme()> theme_;
  std::shared_ptr<const AppLocalizations> texts_;
  Gtk::Box* row_ = nullptr;
  ProviderSubscription displays_, preference_;
  sigc::connection pending_;
};

Task<void> runMacAppsSheet(UnifiedOverlay* overlay, std::shared_ptr<MacAppsPickerState> state, std::function<AppTheme()> theme,
                    std::shared_ptr<const AppLocalizations> texts) {
  auto* content = Gtk::make_managed<MacAppsDisplayRowView>(state, theme, texts);
  OverlayOptions options;
  options.title = std::string(texts->appsAppsDisplays());
  options.content = content;
  options.bottomAnchored = true;
  auto shown = overlay->show(std::move(options));
  std::weak_ptr<MacAppsPickerState> weak = state;
  state->timer = Timer::periodic(kPickerRefreshEvery, [weak] {
    if (auto alive = weak.lock(); alive && alive->open) (void)refreshPicker(alive);
  });
  if (!state->viewingDisplay) {
    // Right after the first frame, so the sheet shows what is known first.
    Glib::signal_idle().connect_once([weak] {
      if (auto alive = weak.lock(); alive && alive->open) (void)refreshPicker(alive);
    });
  }
  co_await std::move(shown);
  state->open = false;
  state->timer.cancel();
}

}  // namespace

Future<void> showMacAppsSheet(Gtk::Widget& context, ProviderContainer& container, std::function<AppTheme()> theme,
                              std::shared_ptr<const AppLocalizations> texts, std::string hostId, bool viewingDisplay,
                              MacAppsSheetActions actions) {
  auto* overlay = overlayAbove(context);
  if (!overlay) return Future<void>::fromValue();
  auto state = std::shared_ptr<MacAppsPickerState>(new MacAppsPickerState{container, std::move(hostId), viewingDisplay,
                                                            std::move(actions)});
  return runMacAppsSheet(overlay, std::move(state), std::move(theme), std::move(texts)).start();
}

}  // namespace vessa::ui
