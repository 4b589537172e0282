#include "state/settings_pane/enhanced_input_detection_toggle_model.h"

#include <exception>
#include <utility>

#include "core/base/errors.h"
#include "core/base/log.h"
#include "l10n/gen/app_localizations.h"
#include "state/agent_cli/enhanced_input_detection_hosts.h"
#include "state/agent_cli/host_exec.h"

namespace vessa {

EnhancedInputDetectionRow enhancedInputDetectionRow(const AppLocalizations& texts,
                                                    const AsyncValue<std::set<std::string>>& enabledHosts,
                                                    const std::string& hostId, bool busy) {
  const auto* hosts = enabledHosts.hasError() ? nullptr : enabledHosts.valueOrNull();
  return {std::string(texts.profileEnhancedInputDetection()), std::string(texts.profileSmallClaudeCodeHook()),
          hosts != nullptr && hosts->contains(hostId), !busy};
}

EnhancedInputDetectionConfirmation enhancedInputDetectionConfirmation(const AppLocalizations& texts,
                                                                      const std::string& hostLabel) {
  return {std::string(texts.profileEnableEnhancedInputDetection()), texts.profileAddsSmallClaudeCode(hostLabel),
          std::string(texts.profileEnable())};
}

std::string enhancedInputDetectionFailure(const AppLocalizations& texts, bool enabling, const std::string& error) {
  return enabling ? texts.profileCouldNotEnableEnhanced(error) : texts.profileCouldNotDisableEnhanced(error);
}

EnhancedInputDetectionToggleModel::EnhancedInputDetectionToggleModel(ProviderContainer& container,
                                                                     std::shared_ptr<const AppLocalizations> texts,
                                                                     std::string hostId, std::string hostLabel,
                                                                     std::function<void()> changed)
    : container_(container),
      texts_(std::move(texts)),
      hostId_(std::move(hostId)),
      hostLabel_(std::move(hostLabel)),
      changed_(std::move(changed)) {
  enabledHosts_ = container_.listen(enhancedInputDetectionHostsProvider, [this](const auto&, const auto&) {
    if (changed_) changed_();
  });
}

EnhancedInputDetectionToggleModel::~EnhancedInputDetectionToggleModel() {
  weak_.invalidate();
  enabledHosts_.close();
}

EnhancedInputDetectionRow EnhancedInputDetectionToggleModel::row() const {
  return enhancedInputDetectionRow(*texts_, container_.read(enhancedInputDetectionHostsProvider), hostId_, busy_);
}

void EnhancedInputDetectionToggleModel::setBusy(bool busy) {
  busy_ = busy;
  if (changed_) changed_();
}

Task<void> EnhancedInputDetectionToggleModel::change(bool on, Answers answers) {
  // The model may go with its view while a dialog or the host is awaited;
  // `alive` is checked before `this` is touched again.
  const auto alive = weak_.weakRef();
  if (busy_) {
    if (changed_) changed_();
    co_return;
  }
  if (on) {
    bool confirmed = false;
    if (answers.confirm) confirmed = co_await answers.confirm(enhancedInputDetectionConfirmation(*texts_, hostLabel_));
    if (!alive) co_return;
    if (!confirmed) {
      // The switch moved before the answer; it goes back to what the set holds.
      if (changed_) changed_();
      co_return;
    }
  }
  setBusy(true);
  auto hosts = container_.read(enhancedInputDetectionHostsProvider.notifier());
  std::exception_ptr failure;
  try {
    if (on) {
      co_await hosts->enable(hostId_);
    } else {
      co_await hosts->disable(hostId_);
    }
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) logFailure("enhanced-input-detection", on ? "enable" : "disable", failure);
  if (!alive) co_return;
  if (failure && answers.failed)
    answers.failed(enhancedInputDetectionFailure(*texts_, on, hookFailureText(*texts_, failure)));
  setBusy(false);
}

}  // namespace vessa
