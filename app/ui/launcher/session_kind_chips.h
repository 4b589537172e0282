#pragma once

#include <gtkmm/box.h>
#include <gtkmm/drawingarea.h>
#include <gtkmm/label.h>

#include <functional>
#include <memory>
#include <optional>

#include "core/async/clock.h"
#include "core/memory/weak_ref.h"
#include "state/launcher/session_kind_chips_model.h"
#include "theme/app_theme.h"
#include "ui/kit/tooltip_key.h"

namespace vessa::ui {

class AppSegmentedControl;
class SidewaysScroller;
struct AppSegmentedSegment;

// A chip's picture: the agent's brand icon (or the provider's mark) in the
// 22 px app icon badge, without its dot.
class LauncherAppIcon : public Gtk::DrawingArea {
 public:
  LauncherAppIcon(SessionKindChipMark mark, AgentKind agent, std::optional<PiFlavor> piFlavor,
                  std::function<AppTheme()> theme);

 protected:
  bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override;

 private:
  SessionKindChipMark mark_;
  AgentKind agent_;
  std::optional<PiFlavor> piFlavor_;
  std::function<AppTheme()> theme_;
};

// The view the pane puts after a selected chip's label, in its text colour.
using ChipTrailingBuilder = std::function<Gtk::Widget*(Argb color)>;

struct SessionKindChipsTrailing {
  ChipTrailingBuilder claude;
  ChipTrailingBuilder codex;
  ChipTrailingBuilder pi;
};

// "Start an agent chat" over the sideways-scrolling row of agent chips; the
// selected chip glides to the middle of the row.
class SessionKindChips : public Gtk::Box {
 public:
  static constexpr Duration kCentringDuration = milliseconds(300);

  SessionKindChips(std::shared_ptr<const AppLocalizations> texts, SessionKindChipsInputs inputs,
                   std::function<void(NewSessionKind)> onSelected, SessionKindChipsTrailing trailing,
                   std::function<AppTheme()> theme);
  ~SessionKindChips() override;

  void setInputs(SessionKindChipsInputs inputs);
  void setTrailing(SessionKindChipsTrailing trailing);

  const SessionKindChipsModel& model() const { return *model_; }
  AppSegmentedControl& segments() { return *segments_; }
  SidewaysScroller& scroller() { return *scroller_; }
  Gtk::Label& heading() { return heading_; }
  // Where a running centring is headed; none while none runs.
  std::optional<double> centringTarget() const;

 protected:
  void on_size_allocate(Gtk::Allocation& allocation) override;

 private:
  std::vector<AppSegmentedSegment> segmentsOf(const std::vector<SessionKindChip>& chips);
  void rebuild();
  void centre();
  void showHint(NewSessionKind kind);

  std::function<void(NewSessionKind)> onSelected_;
  SessionKindChipsTrailing trailing_;
  std::function<AppTheme()> theme_;
  std::unique_ptr<SessionKindChipsModel> model_;
  Gtk::Label heading_;
  SidewaysScroller* scroller_ = nullptr;
  AppSegmentedControl* segments_ = nullptr;
  // One tooltip key per raised hint.
  std::optional<std::uint64_t> hintGeneration_;
  TooltipKey hintKey_;
  struct Glide {
    double from;
    double to;
    MonoTime start;
  };
  std::optional<Glide> glide_;
  guint glideTick_ = 0;
  WeakRefFactory<SessionKindChips> weak_{this};
};

}  // namespace vessa::ui
