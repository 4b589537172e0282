#pragma once

#include <gtkmm/box.h>
#include <gtkmm/comboboxtext.h>
#include <gtkmm/entry.h>
#include <gtkmm/label.h>
#include <gtkmm/scrolledwindow.h>
#include <gtkmm/textview.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/providers/provider_container.h"
#include "state/settings_pane/host_form_model.h"
#include "theme/app_theme.h"

namespace vessa::ui {

class AppActionButton;
class AppSegmentedControl;

struct HostFormSlots {
  std::function<void()> openHowConnectionsWork;
  // Made only when given; returns a managed widget.
  std::function<Gtk::Widget*(const std::string& hostId, const std::string& hostName)> enhancedInputSwitch;
};

// The form of the saved host being edited. Every change of a field goes into
// the draft at once; saving, cancelling and deleting are the operation bar's.
// The fields start from the draft the form was made for and keep what is
// typed; the secret field is emptied when the form goes.
class HostForm : public Gtk::Box {
 public:
  HostForm(ProviderContainer& container, std::shared_ptr<const AppLocalizations> texts,
           std::function<AppTheme()> theme, HostDraft creating, HostFormSlots slots);
  ~HostForm() override;

  const HostDraft& creating() const { return creating_; }
  const HostFormToggles& toggles() const { return toggles_; }
  const Gtk::Label& title() const { return title_; }
  Gtk::Entry& address() { return address_; }
  Gtk::Entry& relay() { return relay_; }
  Gtk::Entry& username() { return username_; }
  Gtk::Entry& password() { return password_; }
  Gtk::TextView& key() { return key_; }
  Gtk::Entry& name() { return name_; }
  Gtk::Entry& port() { return port_; }
  const Gtk::Label& portError() const { return portError_; }
  Gtk::ComboBoxText& method() { return method_; }
  AppSegmentedControl& auth() { return *auth_; }
  AppActionButton& advancedButton() { return *advancedButton_; }
  AppActionButton& visibilityButton() { return *visibility_; }
  const Gtk::Box& advanced() const { return advanced_; }
  // Whether the address field, or the relay field, is the one shown.
  bool showsAddress() const;

 private:
  struct Field {
    Gtk::Box box{Gtk::ORIENTATION_VERTICAL};
    Gtk::Label label;
    Gtk::Label hint;
  };
  HostDraft current() const;
  void patch(const std::function<HostDraft(HostDraft)>& change);
  void refresh();
  void chooseAuth(const std::string& value);
  void setUpField(Field& field, Gtk::Widget& input, const std::string& id, const std::string& label,
                  const std::string& hint, int hintLines);

  ProviderContainer& container_;
  std::shared_ptr<const AppLocalizations> texts_;
  std::function<AppTheme()> theme_;
  HostDraft creating_;
  HostFormSlots slots_;
  HostFormToggles toggles_;
  // Set while the form goes: emptying its fields then changes no draft.
  bool closing_ = false;
  ProviderSubscription draftChanged_;

  Gtk::Label title_;
  Gtk::Label subtitle_;
  Field addressField_;
  Gtk::Entry address_;
  Field relayField_;
  Gtk::Entry relay_;
  Field usernameField_;
  Gtk::Entry username_;
  Field passwordField_;
  Gtk::Box passwordRow_{Gtk::ORIENTATION_HORIZONTAL};
  Gtk::Entry password_;
  AppActionButton* visibility_ = nullptr;
  Field keyField_;
  Gtk::ScrolledWindow keyScroller_;
  Gtk::TextView key_;
  AppActionButton* howConnectionsWork_ = nullptr;
  AppActionButton* advancedButton_ = nullptr;
  Gtk::Box advanced_{Gtk::ORIENTATION_VERTICAL};
  Field nameField_;
  Gtk::Entry name_;
  Field portField_;
  Gtk::Entry port_;
  Gtk::Label portError_;
  Field methodField_;
  Gtk::ComboBoxText method_;
  Gtk::Label authHeading_;
  AppSegmentedControl* auth_ = nullptr;
};

}  // namespace vessa::ui
