#pragma once

// The pairing code the done step shows a phone: one code at a time, issued
// when the section appears and again when it expires, for as long as the
// section is shown.

#include <functional>
#include <optional>
#include <string>

#include "core/async/task.h"
#include "core/async/timer.h"
#include "core/memory/weak_ref.h"
#include "state/pairing/pairing_service.h"

namespace vessa {

class ProviderContainer;

// The web address a phone's camera opens for `code`.
std::string phonePairingLink(const std::string& code);

class AddPhoneSectionModel {
 public:
  // A code expiring now or earlier is replaced after this.
  static constexpr Duration kPastExpiryRetry = seconds(1);

  AddPhoneSectionModel(std::function<Task<PairingCode>()> issue, std::function<void()> changed);
  // Issues through the account's pairing service with the carrier "qr".
  AddPhoneSectionModel(ProviderContainer& container, std::function<void()> changed);

  // Asks for a code unless one is being issued. A failure hides the section
  // until it is shown again.
  void issue();

  const std::optional<PairingCode>& code() const { return code_; }
  bool busy() const { return busy_; }
  // The link the QR code carries; none while there is no code.
  std::optional<std::string> link() const;

 private:
  Task<void> runIssue();

  std::function<Task<PairingCode>()> issuer_;
  std::function<void()> changed_;
  std::optional<PairingCode> code_;
  bool busy_ = false;
  Timer expiryTimer_;
  WeakRefFactory<AddPhoneSectionModel> weak_{this};
};

}  // namespace vessa
