#pragma once

// The one sign-in form of the application and its sign-out: the e-mail code
// and password sign-in steps, and the bounded sign-out sequence.

#include <exception>
#include <functional>
#include <string>

#include "core/providers/providers.h"
#include "core/async/task.h"
#include "state/sign_in/auth_form_state.h"

namespace vessa {

class BackendClient;

class AuthFormNotifier : public Notifier<AuthFormState> {
 public:
  AuthFormState build() override;

  // Each sets its field and clears a shown error.
  void updateEmail(std::string email);
  void updateCode(std::string code);
  void updatePassword(std::string password);

  // Each does nothing while its enabling value is false; a failure keeps the
  // step and the typed fields and shows its message.
  Task<void> sendSignInCode();
  Task<void> verifySignInCode();
  Task<void> signInWithPassword();

  // Reads the stored sign-in again when it could not be read at start (a
  // locked keyring asks to be unlocked); loading while it runs.
  Task<void> retryRestore();

  // Back to the e-mail step with the e-mail kept and the code and password
  // emptied.
  void backToEmail();

  // The application's only sign-out: every step bounded, failures ignored,
  // the form reset at the end.
  Task<void> signOut();

 private:
  // The frame the three sign-in operations share: loading while the backend
  // answers, the failure's message after. True when the call succeeded and
  // the form is still there to move on.
  Task<bool> request(Ref ref, std::function<Task<void>(BackendClient&)> call);
  void beginRequest();
  void failRequest(const Ref& ref, const std::exception_ptr& error);
  void resetForm(const Ref& ref);
};

extern const NotifierProvider<AuthFormNotifier> authFormProvider;

}  // namespace vessa
