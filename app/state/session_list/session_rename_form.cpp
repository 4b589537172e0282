/*
 * Holds a rename from typed text to finished save. A refused text leaves only an error, while an
 * accepted one turns saving on and starts a coroutine that owns the form until the host has
 * answered.
 */
#include "state/session_list/session_rename_form.h"

#include <exception>
#include <utility>

#include "core/base/errors.h"
#include "domain/host_sessions/session_rename.h"

namespace vessa {

std::shared_ptr<SessionRenameForm> SessionRenameForm::create(std::string initialName, Save save) {
  // The private constructor is out of reach for make_shared, and submit needs a shared owner for
  // shared_from_this.
  return std::shared_ptr<SessionRenameForm>(new SessionRenameForm(std::move(initialName), std::move(save)));
}

SessionRenameForm::SessionRenameForm(std::string initialName, Save save)
    : initialName_(std::move(initialName)), save_(std::move(save)) {}

std::string SessionRenameForm::primaryLabel() const { return saving_ ? "Saving…" : "Save"; }

void SessionRenameForm::submit(std::string_view text) {
  if (saving_) return;
  std::string name;
  try {
    name = validateSessionTitle(text);
  } catch (const FormatError& refused) {
    error_ = refused.message();
    changed();
    return;
  }
  // Set before the listeners run, so a submit made from inside changed() is already turned away.
  saving_ = true;
  error_.reset();
  changed();
  spawn(runSave(shared_from_this(), std::move(name)), "saving a session name");
}

Task<void> SessionRenameForm::runSave(std::shared_ptr<SessionRenameForm> form, std::string name) {
  std::exception_ptr failure;
  try {
    co_await form->save_(std::move(name));
  } catch (...) {
    failure = std::current_exception();
  }
  if (!failure) {
    // Saving stays on: the dialog is going away.
    if (form->onSaved) form->onSaved();
    co_return;
  }
  // Both fields are updated before changed(), so the view redraws an editable form together with
  // its error.
  form->saving_ = false;
  form->error_ = "Could not rename session: " + errorMessage(failure);
  form->changed();
}

void SessionRenameForm::changed() const {
  if (onChanged) onChanged();
}

}  // namespace vessa
