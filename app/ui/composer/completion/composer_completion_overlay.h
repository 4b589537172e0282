#pragma once

#include <gtkmm/box.h>
#include <gtkmm/eventbox.h>
#include <gtkmm/label.h>
#include <gtkmm/scrolledwindow.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/providers/provider_container.h"
#include "l10n/l10n_context.h"
#include "state/composer/completion/composer_completion_model.h"
#include "theme/app_theme.h"
#include "ui/kit/child_release.h"

namespace vessa::ui {

// One choice of the overlay: its label in medium weight and, 8 px to its
// right, its second text dimmed and cut with an ellipsis.
class CompletionRow : public Gtk::EventBox {
 public:
  CompletionRow(const CompletionEntry& entry, std::function<void()> onTap, std::function<AppTheme()> theme);
  const Gtk::Label& primary() const { return primary_; }
  const Gtk::Label& secondary() const { return secondary_; }
  // As a tap does.
  void activate();

 protected:
  bool on_button_release_event(GdkEventButton* event) override;
  bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override;
  bool on_enter_notify_event(GdkEventCrossing* event) override;
  bool on_leave_notify_event(GdkEventCrossing* event) override;

 private:
  std::function<void()> onTap_;
  std::function<AppTheme()> theme_;
  Gtk::Box content_;
  Gtk::Label primary_;
  Gtk::Label secondary_;
  bool hovered_ = false;
};

// The slash commands or project files the word under the composer's caret
// can become, in a rounded box at most 180 px high just above the field;
// "Listing files…" while the project is listed, no space at all without a
// match. Choosing a row hands its text to `onSelect`.
class ComposerCompletionOverlay : public Gtk::Box {
 public:
  ComposerCompletionOverlay(ProviderContainer& container, ActiveToken token, AgentKind agent, std::string hostId,
                            std::optional<std::string> projectPath, std::function<void(const std::string&)> onSelect,
                            std::function<AppTheme()> theme, L10nContext l10n);
  ~ComposerCompletionOverlay() override;

  // The composer computed the token again after an edit.
  void setToken(ActiveToken token);

  const CompletionOverlayPlan& plan() const { return plan_; }
  const std::vector<CompletionRow*>& rows() const { return rows_; }
  // The loading row, shown while the files are listed.
  Gtk::Widget& loadingRow() { return loading_; }
  Gtk::ScrolledWindow& scroller() { return scroller_; }

 protected:
  bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override;

 private:
  void follow();
  void refresh();

  ProviderContainer& container_;
  ActiveToken token_;
  AgentKind agent_;
  std::string hostId_;
  std::optional<std::string> projectPath_;
  std::function<void(const std::string&)> onSelect_;
  std::function<AppTheme()> theme_;
  L10nContext l10n_;
  CompletionOverlayPlan plan_;
  Gtk::ScrolledWindow scroller_;
  Gtk::Box list_;
  Gtk::Box loading_;
  Gtk::Label loadingLabel_;
  std::vector<CompletionRow*> rows_;
  ProviderSubscription files_;
  DeferredChildRelease released_;
};

}  // namespace vessa::ui
