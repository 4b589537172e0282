#pragma once

#include <gtkmm/box.h>
#include <gtkmm/entry.h>
#include <gtkmm/label.h>
#include <gtkmm/overlay.h>

#include <functional>

#include "core/providers/listenable.h"
#include "core/memory/weak_ref.h"
#include "state/launcher/provider_key_cards.h"
#include "theme/app_theme.h"

namespace vessa::ui {

class AppActionButton;
class PulseSpinner;

// What the launcher does for a card: save the typed key, open the key page
// (the fields' own page when unset).
struct ProviderKeyCardActions {
  std::function<void()> save;
  std::function<void()> openKeyPage;
};

// The card that takes a provider's key: the explanation, "Get your key", and
// a password field with its Save button, on a framed, faintly tinted panel.
// Enter in the field saves as the button does; while a save runs the button
// shows a spinner and takes no press. The field follows the fields' typed
// key both ways, so a successful save empties it.
class ProviderConnectCard : public Gtk::Box {
 public:
  ProviderConnectCard(ProviderKeyFields& fields, std::function<AppTheme()> theme, ProviderKeyCardActions actions);
  ~ProviderConnectCard() override;

  Gtk::Entry& field() { return field_; }
  AppActionButton& saveButton() { return *save_; }
  AppActionButton& getKeyButton() { return *getKey_; }
  Gtk::Label& explanation() { return explanation_; }
  // The spinner on the Save button while a save runs, else null.
  PulseSpinner* saveSpinner() const { return spinner_; }

 protected:
  bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override;

 private:
  void follow();
  void submit();

  ProviderKeyFields& fields_;
  std::function<AppTheme()> theme_;
  ProviderKeyCardActions actions_;
  Gtk::Box section_{Gtk::ORIENTATION_VERTICAL};
  Gtk::Label explanation_;
  AppActionButton* getKey_ = nullptr;
  Gtk::Box row_{Gtk::ORIENTATION_HORIZONTAL};
  Gtk::Entry field_;
  Gtk::Overlay saveLayers_;
  AppActionButton* save_ = nullptr;
  PulseSpinner* spinner_ = nullptr;
  ListenerRegistration listening_;
  WeakRefFactory<ProviderConnectCard> weak_{this};
};

// Where the launcher asks for a provider's key: a 20-pixel row with a small
// spinner while the host is checked, nothing once it has a key, the connect
// card while it has none.
class ProviderLaunchFields : public Gtk::Box {
 public:
  ProviderLaunchFields(ProviderKeyFields& fields, std::function<AppTheme()> theme, ProviderKeyCardActions actions);
  ~ProviderLaunchFields() override;

  ProviderKeyFieldsForm form() const { return shown_; }
  // The card while it shows, else null.
  ProviderConnectCard* card() const { return card_; }
  PulseSpinner* checkingSpinner() const { return checking_; }

 private:
  void refresh();

  ProviderKeyFields& fields_;
  std::function<AppTheme()> theme_;
  ProviderKeyCardActions actions_;
  ProviderKeyFieldsForm shown_ = ProviderKeyFieldsForm::hidden;
  bool built_ = false;
  ProviderConnectCard* card_ = nullptr;
  PulseSpinner* checking_ = nullptr;
  ListenerRegistration listening_;
};

}  // namespace vessa::ui
