#pragma once

#include <gtkmm/box.h>
#include <gtkmm/eventbox.h>

#include <functional>
#include <optional>
#include <string>

#include "core/base/instant.h"
#include "core/async/timer.h"
#include "domain/chat/chat_models.h"
#include "domain/observation/agent_compaction.h"
#include "l10n/l10n_context.h"
#include "state/chat_bubbles/chat_tile_painter.h"
#include "state/chat_bubbles/conclusion_bar_model.h"
#include "theme/app_theme.h"
#include "ui/chat_bubbles/chat_tiles.h"
#include "ui/chat_bubbles/painted_line.h"
#include "ui/chat_bubbles/trailing_meta_layout.h"

namespace vessa::ui {

// The time under a bubble: tapping it switches to the full date and time
// and back, then runs `onTap`. Shows nothing for an unknown time.
class BubbleTimeMeta : public PaintedLine {
 public:
  BubbleTimeMeta(Instant time, std::optional<Argb> color, std::function<void()> onTap, const AppTheme& theme,
                 const L10nContext& l10n);
  bool expanded() const { return expanded_; }
  std::string text() const;
  void tap();

 private:
  void refresh();
  Instant time_;
  Argb color_;
  std::function<void()> onTap_;
  AppTheme theme_;
  L10nContext l10n_;
  bool expanded_ = false;
};

// A row whose actions show while the pointer is over it, or after a tap
// anywhere on it until the next tap.
class HoverRevealRow : public Gtk::EventBox, public TrailingMetaReserve {
 public:
  HoverRevealRow();
  void setHovered(bool hovered);
  void toggleReveal();

 protected:
  bool hovered() const { return hovered_; }
  bool revealed() const { return revealed_; }
  // Shows or hides the actions after a change.
  virtual void refresh() = 0;
  bool on_enter_notify_event(GdkEventCrossing* event) override;
  bool on_leave_notify_event(GdkEventCrossing* event) override;
  bool on_button_release_event(GdkEventButton* event) override;

 private:
  bool hovered_ = false;
  bool revealed_ = false;
};

// The meta row of a user prompt: its time and, on hover or after a tap, a
// copy button; the hidden button's 32 px stay reserved on the last line.
class BubbleMetaRow : public HoverRevealRow {
 public:
  static constexpr double copyButtonWidth = 32;

  BubbleMetaRow(std::optional<Instant> time, const std::string& blockId, std::string copyText,
                std::optional<Argb> color, const AppTheme& theme, const L10nContext& l10n);
  bool copyShown() const { return hovered() || revealed(); }
  BubbleTimeMeta* timeMeta() { return time_; }
  Gtk::Widget& copyButton();
  void copy();

 private:
  void refresh() override;
  std::string copyText_;
  L10nContext l10n_;
  Gtk::Box row_{Gtk::ORIENTATION_HORIZONTAL, 0};
  BubbleTimeMeta* time_ = nullptr;
  PaintedLine copy_;
};

// The end of a finished turn: the reply's timed notice (a `ChatNotice` in
// its embedded form) or time label, and a copy button that shows on hover
// or after a tap anywhere on the bar.
class ConclusionActionBar : public HoverRevealRow {
 public:
  struct EmbeddedNotice {
    NoticeBlock block;
    // Offer the session timing button once the notice is open.
    bool showTimeInfo = false;
    std::optional<std::string> sessionTotalText;
  };

  ConclusionActionBar(std::string conclusionText, std::optional<Instant> time, std::optional<std::string> blockId,
                      std::optional<EmbeddedNotice> notice, bool merged, const AppTheme& theme,
                      const L10nContext& l10n);

  ConclusionBarFace face() const;
  // "time-" and the block id: the key of the bar's time label.
  const std::string& timeKey() const { return timeKey_; }
  // The meta, when the bar has one of the kind.
  BubbleTimeMeta* timeMeta() { return time_; }
  ChatNotice* notice() { return notice_; }
  Gtk::Widget& copyButton() { return copy_; }
  void copy();

 private:
  void refresh() override;

  std::string conclusionText_;
  std::string timeKey_;
  bool merged_;
  L10nContext l10n_;
  Gtk::Box row_{Gtk::ORIENTATION_HORIZONTAL, 2};
  BubbleTimeMeta* time_ = nullptr;
  ChatNotice* notice_ = nullptr;
  PaintedLine copy_;
};

// The live row while an agent compacts its conversation; rebuilt every
// second while shown, and blank past ten minutes or ten seconds after the
// compaction was last confirmed.
class CompactingIndicator : public PaintedLine {
 public:
  CompactingIndicator(CompactionInProgress run, bool showProgress, std::function<std::optional<Instant>()> lastSeen,
                      const AppTheme& theme, const L10nContext& l10n);
  const std::optional<CompactingIndicatorFace>& face() const { return face_; }
  // Reads the clock again; the timer does this every second.
  void refresh();

 protected:
  void on_map() override;
  void on_unmap() override;

 private:
  CompactionInProgress run_;
  bool showProgress_;
  std::function<std::optional<Instant>()> lastSeen_;
  AppTheme theme_;
  L10nContext l10n_;
  std::optional<CompactingIndicatorFace> face_;
  Timer tick_;
};

}  // namespace vessa::ui
