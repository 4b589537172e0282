#pragma once

// Deleting the signed-in account, confirmed by a mailed code or the account
// password, and what this device clears after the backend deleted it.

#include <exception>
#include <functional>
#include <optional>
#include <string>

#include "core/base/instant.h"
#include "core/providers/providers.h"
#include "core/async/task.h"

namespace vessa {

enum class AccountDeletionStep { idle, sendingCode, enterCode, deleting };
enum class AccountDeletionMethod { emailCode, password };

struct AccountDeletionState {
  AccountDeletionStep step = AccountDeletionStep::idle;
  AccountDeletionMethod method = AccountDeletionMethod::emailCode;
  std::string code;
  std::string password;
  // "signed_out" stands for a missing session.
  std::optional<std::string> error;
  std::optional<Instant> resendAvailableAt;

  struct Changes {
    std::optional<AccountDeletionStep> step;
    std::optional<AccountDeletionMethod> method;
    std::optional<std::string> code;
    std::optional<std::string> password;
    std::function<std::optional<std::string>()> error;
    std::function<std::optional<Instant>()> resendAvailableAt;
  };
  AccountDeletionState copyWith(const Changes& changes) const;

  bool canDelete() const;
  bool operator==(const AccountDeletionState&) const = default;
};

std::string accountDeletionMessage(const std::exception_ptr& error);

class AccountDeletionNotifier : public Notifier<AccountDeletionState> {
 public:
  AccountDeletionState build() override { return {}; }

  Task<void> start();
  Task<void> resend();
  void usePassword();
  void useEmailCode();
  void updateCode(std::string code);
  void updatePassword(std::string password);
  void cancel() { setState(AccountDeletionState{}); }
  // True once the backend deleted the account and this device cleaned up.
  Task<bool> confirm();

 private:
  Task<void> sendCode();
};

extern const NotifierProvider<AccountDeletionNotifier> accountDeletionProvider;

}  // namespace vessa
