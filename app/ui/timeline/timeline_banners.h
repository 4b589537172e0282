#pragma once

// The small views around and between the timeline's rows: date separators,
// the banners at its head and foot, centred hints, the card shown when a
// transcript cannot be read, the delayed sending switch and the tool
// visibility rows. Each only draws; the timeline decides when and what.

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/eventbox.h>
#include <gtkmm/label.h>
#include <gtkmm/switch.h>

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/base/instant.h"
#include "core/providers/provider_container.h"
#include "domain/transcripts/transcript_diagnostic.h"
#include "l10n/l10n_context.h"
#include "state/kit/kit_icon.h"
#include "state/timeline/delayed_send_indicator_model.h"
#include "state/timeline/timeline_banner_texts.h"
#include "theme/app_theme.h"

namespace vessa::ui {

class PulseSpinner;

// The day's label centred above its first turn; an empty label takes no
// space at all.
class ChatDateSeparator : public Gtk::Box {
 public:
  ChatDateSeparator(const Instant& time, const L10nContext& l10n, std::function<AppTheme()> theme);
  const Gtk::Label& label() const { return label_; }

 private:
  Gtk::Label label_;
};

// "Load earlier messages" at the head of the list; a click runs `onTap`.
class HeadTruncatedBanner : public Gtk::EventBox {
 public:
  HeadTruncatedBanner(std::function<void()> onTap, const L10nContext& l10n, std::function<AppTheme()> theme);
  const Gtk::Label& label() const { return label_; }
  // As a click does.
  void activate();

 protected:
  bool on_button_release_event(GdkEventButton* event) override;
  bool on_key_press_event(GdkEventKey* event) override;

 private:
  std::function<void()> onTap_;
  Gtk::Box row_;
  Gtk::Label icon_;
  Gtk::Label label_;
};

class LoadingEarlierBanner : public Gtk::Box {
 public:
  LoadingEarlierBanner(const L10nContext& l10n, std::function<AppTheme()> theme);
  const Gtk::Label& label() const { return label_; }

 private:
  PulseSpinner* spinner_ = nullptr;
  Gtk::Label label_;
};

// Lies over the foot of the list and takes no pointer events.
class CacheStatusBanner : public Gtk::Box {
 public:
  CacheStatusBanner(const L10nContext& l10n, std::function<AppTheme()> theme);
  void setStatus(ChatCacheStatus status);
  ChatCacheStatus status() const { return status_; }
  const Gtk::Label& label() const { return label_; }

 private:
  L10nContext l10n_;
  ChatCacheStatus status_ = ChatCacheStatus::verified;
  Gtk::Label label_;
};

// Stands in for an empty or failed timeline.
class CenteredHint : public Gtk::Box {
 public:
  CenteredHint(KitIcon icon, const std::string& text, std::optional<std::function<void()>> onRetry,
               const L10nContext& l10n, std::function<AppTheme()> theme);
  const Gtk::Label& text() const { return text_; }
  // None without a retry action.
  Gtk::Button* retry() { return retry_; }

 private:
  Gtk::Label icon_;
  Gtk::Label text_;
  Gtk::Button* retry_ = nullptr;
};

// Its widget name is "transcript-diagnostic-card".
class TranscriptDiagnosticCard : public Gtk::Box {
 public:
  TranscriptDiagnosticCard(const TranscriptDiagnostic& diagnostic, std::function<void()> onRetry,
                           std::function<void()> onOpenTerminal, const L10nContext& l10n,
                           std::function<AppTheme()> theme);
  // The card's text lines top to bottom, as shown.
  std::vector<const Gtk::Label*> lines() const;
  Gtk::Button& openTerminal() { return openTerminal_; }
  Gtk::Button& retry() { return retry_; }

 private:
  Gtk::Box content_;
  Gtk::Label icon_;
  std::vector<Gtk::Label*> lines_;
  Gtk::Box buttons_;
  Gtk::Button openTerminal_;
  Gtk::Button retry_;
};

// Builds its child with whether the send has lasted long enough to show.
class DelayedSendIndicator : public Gtk::Box {
 public:
  using Builder = std::function<Gtk::Widget*(bool visible)>;
  DelayedSendIndicator(std::optional<Instant> start, Builder builder);
  ~DelayedSendIndicator() override;
  void setStart(std::optional<Instant> start);
  bool visible() const { return model_.visible(); }

 private:
  void rebuild();

  Builder builder_;
  DelayedSendIndicatorModel model_;
  Gtk::Widget* child_ = nullptr;
};

struct ToolVisibilityCategory {
  std::string id;
  std::string label;
};

// One "Always show" row per tool category; the switches follow the stored
// set and write each flip back to the device preferences.
class ToolVisibilitySetting : public Gtk::Box {
 public:
  ToolVisibilitySetting(ProviderContainer& container, std::vector<ToolVisibilityCategory> categories,
                        const L10nContext& l10n, std::function<AppTheme()> theme);
  ~ToolVisibilitySetting() override;
  // In the categories' order.
  const std::vector<Gtk::Switch*>& switches() const { return switches_; }

 private:
  void follow(const std::set<std::string>& shown);

  ProviderContainer& container_;
  std::vector<ToolVisibilityCategory> categories_;
  std::vector<Gtk::Switch*> switches_;
  ProviderSubscription shown_;
  bool following_ = false;
};

}  // namespace vessa::ui
