#pragma once

#include <gtkmm/drawingarea.h>
#include <gtkmm/gesturelongpress.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/async/async_value.h"
#include "core/providers/provider_container.h"
#include "core/async/timer.h"
#include "core/memory/weak_ref.h"
#include "database/tables/account_starred_sessions.h"
#include "state/kit/pulse/pulse_tick.h"
#include "state/session_cards/session_card_painter.h"
#include "theme/app_theme.h"

namespace vessa::ui {

// A painted session card: sized by the card's layout for its width, drawn
// by the card painter, tapped with the pointer or Enter. Its accessible
// name is the title and the lines under it, as plain text.
class SessionCardView : public Gtk::DrawingArea {
 public:
  // Called again whenever the card is refreshed or moves into or out of a
  // grid, which caps the title shorter.
  using PaintFor = std::function<SessionCardPaint(bool inGrid)>;
  SessionCardView(std::function<AppTheme()> theme, PaintFor paint, std::function<void()> onTap,
                  std::function<void()> onLongPress = {});
  ~SessionCardView() override;

  // Re-reads the card after a watched value changed.
  void refresh();
  const SessionCardPaint& card() const { return card_; }
  // Hovered while the pointer is over the card, pressed while its button is down.
  CardInk ink() const { return ink_; }
  std::string accessibleName() const;
  void tap();
  void setOnLongPress(std::function<void()> onLongPress) { onLongPress_ = std::move(onLongPress); }
  void setHiddenTooltip(std::string text) { hiddenTooltip_ = std::move(text); }
  // Held for the card's life: the watches that refresh it.
  void keep(ProviderSubscription subscription) { subscriptions_.push_back(std::move(subscription)); }
  void keep(Timer timer) { timers_.push_back(std::move(timer)); }
  // Reads null once the card is gone.
  WeakRef<SessionCardView> weakRef() const { return weak_.weakRef(); }

 protected:
  Gtk::SizeRequestMode get_request_mode_vfunc() const override;
  void get_preferred_width_vfunc(int& minimum, int& natural) const override;
  void get_preferred_height_for_width_vfunc(int width, int& minimum, int& natural) const override;
  void get_preferred_height_vfunc(int& minimum, int& natural) const override;
  bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override;
  bool on_button_press_event(GdkEventButton* event) override;
  bool on_button_release_event(GdkEventButton* event) override;
  bool on_enter_notify_event(GdkEventCrossing* event) override;
  bool on_leave_notify_event(GdkEventCrossing* event) override;
  bool on_key_press_event(GdkEventKey* event) override;
  void on_hierarchy_changed(Gtk::Widget* previous) override;
  void on_map() override;
  void on_unmap() override;

 private:
  void listenToPulse();
  void setInk(CardInk ink);
  CardIconMotion motion() const;

  std::function<AppTheme()> theme_;
  PaintFor paint_;
  std::function<void()> onTap_;
  std::function<void()> onLongPress_;
  Glib::RefPtr<Gtk::GestureLongPress> longPress_;
  bool longPressed_ = false;
  bool hovered_ = false;
  CardInk ink_ = CardInk::none;
  bool listening_ = false;
  std::string hiddenTooltip_;
  std::vector<ProviderSubscription> subscriptions_;
  std::vector<Timer> timers_;
  bool inGrid_ = false;
  SessionCardPaint card_;
  PulseTick* tick_ = nullptr;
  PulseTick::Subscription pulse_;
  WeakRefFactory<SessionCardView> weak_{this};
};

// The role, done and hidden marks of the session's row among the starred
// sessions; `fallbackRole` while the rows are still loading.
CardTitleMarks sessionCardMarks(const AsyncValue<std::vector<StarredSession>>& rows, const std::string& projectId,
                                const std::string& kind, const std::string& sessionId, SessionListRole fallbackRole);

// A small painted view sized by a fixed height: the dividers, the pinned
// header and the filter toggles.
class PaintedStrip : public Gtk::DrawingArea {
 public:
  using Painter = std::function<void(cairo_t* cr, double width, const AppTheme& theme)>;
  PaintedStrip(std::function<AppTheme()> theme, Painter paint, int height, std::optional<int> width = std::nullopt);

 protected:
  void get_preferred_width_vfunc(int& minimum, int& natural) const override;
  void get_preferred_height_vfunc(int& minimum, int& natural) const override;
  bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override;

 private:
  std::function<AppTheme()> theme_;
  Painter paint_;
  int height_;
  std::optional<int> width_;
};

}  // namespace vessa::ui
