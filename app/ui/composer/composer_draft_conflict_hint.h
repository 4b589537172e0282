#pragma once

#include <gtkmm/box.h>
#include <gtkmm/eventbox.h>
#include <gtkmm/label.h>

#include <functional>
#include <string>

#include "core/providers/provider_container.h"
#include "l10n/l10n_context.h"
#include "state/composer/composer_draft_conflict_hint_model.h"
#include "theme/app_theme.h"

namespace vessa::ui {

// A tappable line of text with rounded corners, lit while the pointer is on it.
class ConflictHintAction : public Gtk::EventBox {
 public:
  ConflictHintAction(const std::string& text, bool emphasised, std::function<void()> onTap,
                     std::function<AppTheme()> theme);
  const Gtk::Label& label() const { return label_; }
  // As a click does.
  void activate();

 protected:
  bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override;
  bool on_button_release_event(GdkEventButton* event) override;
  bool on_key_press_event(GdkEventKey* event) override;
  bool on_enter_notify_event(GdkEventCrossing* event) override;
  bool on_leave_notify_event(GdkEventCrossing* event) override;

 private:
  std::function<void()> onTap_;
  std::function<AppTheme()> theme_;
  Gtk::Label label_;
  bool hovered_ = false;
};

// Shown beside a composer while its draft is in conflict with another
// device's version: "Use" takes theirs, "Keep mine" keeps this one. Takes no
// space otherwise.
class ComposerDraftConflictHint : public Gtk::Box {
 public:
  ComposerDraftConflictHint(ProviderContainer& container, std::string draftKey, const L10nContext& l10n,
                            std::function<AppTheme()> theme);

  const ComposerDraftConflictHintModel& model() const { return model_; }
  Gtk::EventBox& row() { return row_; }
  const Gtk::Label& message() const { return message_; }
  const Gtk::Label& chevron() const { return chevron_; }
  const Gtk::Label& preview() const { return preview_; }
  ConflictHintAction& use() { return *use_; }
  ConflictHintAction& keep() { return *keep_; }
  // As a tap on the row does.
  void toggle();

 private:
  void refresh();

  ProviderContainer& container_;
  std::string draftKey_;
  std::function<AppTheme()> theme_;
  ComposerDraftConflictHintModel model_;
  Gtk::EventBox row_;
  Gtk::Box rowContent_;
  Gtk::Label icon_;
  Gtk::Label message_;
  Gtk::Label chevron_;
  Gtk::Box details_;
  Gtk::Label preview_;
  Gtk::Box actions_;
  ConflictHintAction* use_ = nullptr;
  ConflictHintAction* keep_ = nullptr;
  ProviderSubscription conflict_;
};

}  // namespace vessa::ui
