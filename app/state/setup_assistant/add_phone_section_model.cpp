#include "state/setup_assistant/add_phone_section_model.h"

#include <algorithm>
#include <exception>
#include <utility>

#include "config/sign_in/legal_links.h"
#include "core/async/event_loop.h"
#include "core/base/log.h"
#include "core/providers/provider_container.h"

namespace vessa {

std::string phonePairingLink(const std::string& code) { return kMakersWebSite + "/pair?c=" + code; }

AddPhoneSectionModel::AddPhoneSectionModel(std::function<Task<PairingCode>()> issue, std::function<void()> changed)
    : issuer_(std::move(issue)), changed_(std::move(changed)) {}

AddPhoneSectionModel::AddPhoneSectionModel(ProviderContainer& container, std::function<void()> changed)
    : AddPhoneSectionModel(
          [&container]() -> Task<PairingCode> { co_return co_await container.read(pairingProvider)->issue("qr"); },
          std::move(changed)) {}

std::optional<std::string> AddPhoneSectionModel::link() const {
  if (!code_) return std::nullopt;
  return phonePairingLink(code_->code);
}

void AddPhoneSectionModel::issue() {
  if (busy_) return;
  spawn(runIssue(), "phone pairing code");
}

Task<void> AddPhoneSectionModel::runIssue() {
  const auto alive = weak_.weakRef();
  busy_ = true;
  // A copy, so the request keeps its function when the section goes first.
  const auto issuer = issuer_;
  std::exception_ptr failure;
  std::optional<PairingCode> issued;
  try {
    issued = co_await issuer();
  } catch (...) {
    failure = std::current_exception();
  }
  if (!alive) co_return;
  if (failure) {
    logFailure("setup", "issue a pairing code for a phone", failure);
    code_.reset();
    expiryTimer_.cancel();
  } else {
    code_ = std::move(issued);
    const Clock& clock = EventLoop::current().clock();
    const std::int64_t untilExpiry =
        code_->expiresAt.microsecondsSinceEpoch() - clock.now().microsecondsSinceEpoch();
    const Duration delay = untilExpiry > 0 ? Duration(untilExpiry) : Duration(kPastExpiryRetry);
    expiryTimer_.cancel();
    expiryTimer_ = Timer::oneShot(delay, [this] { issue(); });
  }
  busy_ = false;
  if (changed_) changed_();
}

}  // namespace vessa
