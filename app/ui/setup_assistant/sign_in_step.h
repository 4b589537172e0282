#pragma once

#include <gtkmm/box.h>
#include <gtkmm/entry.h>
#include <gtkmm/label.h>
#include <gtkmm/spinner.h>

#include <memory>

#include "core/providers/provider_container.h"
#include "state/setup_assistant/sign_in_step_model.h"
#include "ui/setup_assistant/setup_step_parts.h"

namespace vessa::ui {

class AppActionButton;
class PairingCodeEntry;
class SignInLegalHint;

// The assistant's last step on this platform: "You're signed in", or the
// pairing code of a signed-in phone first and the e-mail form on request.
// Made fresh on each visit; the form itself outlives it.
class SignInStep : public Gtk::Box {
 public:
  // `run` replaces the form's operations in tests.
  SignInStep(const SetupStepContext& context, ProviderContainer& container, SignInStepModel::Runner run = {});
  ~SignInStep() override;

  const SignInStepModel& model() const { return model_; }

 private:
  void draw();
  void keepText(Gtk::Entry& entry, const std::string& text);
  AppActionButton& buttonFor(SignInStepAction action);

  SetupStepContext context_;
  SignInStepModel model_;
  ProviderSubscription form_;
  ProviderSubscription user_;
  // Set while the fields are brought in line with the form, so that the
  // change is not taken for typing.
  bool drawing_ = false;
  std::optional<SignInStepLayout> layout_;

  Gtk::Box heading_{Gtk::ORIENTATION_VERTICAL};
  Gtk::Box account_{Gtk::ORIENTATION_HORIZONTAL, 10};
  Gtk::Label accountIcon_;
  Gtk::Label accountText_;
  std::unique_ptr<PairingCodeEntry> pairing_;
  std::unique_ptr<AppActionButton> useEmail_;
  Gtk::Box formBox_{Gtk::ORIENTATION_VERTICAL, 12};
  Gtk::Entry email_;
  Gtk::Entry code_;
  Gtk::Entry password_;
  Gtk::Label error_;
  Gtk::Box buttons_{Gtk::ORIENTATION_HORIZONTAL, 8};
  std::unique_ptr<AppActionButton> back_;
  std::unique_ptr<AppActionButton> verify_;
  std::unique_ptr<AppActionButton> signIn_;
  std::unique_ptr<AppActionButton> sendCode_;
  Gtk::Spinner spinner_;
  std::unique_ptr<SignInLegalHint> legal_;
};

}  // namespace vessa::ui
