#pragma once

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/entry.h>
#include <gtkmm/image.h>
#include <gtkmm/infobar.h>
#include <gtkmm/label.h>
#include <gtkmm/scrolledwindow.h>
#include <gtkmm/spinner.h>

#include <memory>
#include <optional>
#include <string>

#include "core/providers/provider_container.h"
#include "l10n/l10n_context.h"
#include "state/sign_in/sign_in_view_model.h"
#include "ui/pairing_code_entry/pairing_code_entry.h"
#include "ui/sign_in/sign_in_legal_hint.h"

namespace vessa::ui {

// The signed-out account page: e-mail, then the mailed code (or the
// reviewer's password), drawn from the one sign-in form.
class SignInView : public Gtk::Box {
 public:
  // Reads its texts from the catalogue in the context's scope.
  SignInView(ProviderContainer& container, const L10nContext& context);
  ~SignInView() override;

 private:
  void show();
  void run(SignInAction action);
  void keepText(Gtk::Entry& entry, const std::string& text);
  void focusStepField();
  void acceptDigitsOnly(const Glib::ustring& text, int* position);
  Gtk::Button& buttonFor(SignInAction action);

  ProviderContainer& container_;
  std::shared_ptr<const AppLocalizations> texts_;
  ProviderSubscription form_;
  ProviderSubscription restoreProblem_;
  std::optional<std::string> restoreProblemText_;
  bool showing_ = false;
  AuthStep step_ = AuthStep::enterEmail;
  // The step whose first field last took the keyboard focus.
  std::optional<AuthStep> focusedStep_;

  Gtk::ScrolledWindow scroller_;
  Gtk::Box column_{Gtk::ORIENTATION_VERTICAL};
  Gtk::Image icon_;
  Gtk::Label title_;
  Gtk::Label subtitle_;
  // Why the stored sign-in could not be read, with a way to read it again.
  Gtk::InfoBar unreadable_;
  Gtk::Label unreadableLead_;
  Gtk::Label unreadableReason_;
  Gtk::Button retryRestore_;
  Gtk::Entry email_;
  Gtk::Entry password_;
  Gtk::Entry code_;
  Gtk::Box buttons_{Gtk::ORIENTATION_HORIZONTAL};
  Gtk::Button send_;
  Gtk::Button signIn_;
  Gtk::Button verify_;
  Gtk::Button back_;
  Gtk::Spinner spinner_;
  Gtk::InfoBar error_;
  Gtk::Label errorText_;
  // Only on the e-mail step: a device already signed in can vouch instead.
  PairingCodeLink pairing_;
  SignInLegalHint legalHint_;
};

}  // namespace vessa::ui
