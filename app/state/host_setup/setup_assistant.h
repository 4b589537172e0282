#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/async/task.h"
#include "core/providers/providers.h"
#include "domain/host_setup/setup_checks.h"

namespace vessa {

// True while the host setup assistant covers the frame.
class SetupAssistantVisible : public Notifier<bool> {
 public:
  bool build() override { return false; }
  void set(bool visible) { setState(visible); }
};
extern const NotifierProvider<SetupAssistantVisible> setupAssistantVisibleProvider;

// A check another part of the app wants the assistant to open at; the
// assistant clears it once read.
class SetupAssistantRequestedCheck : public Notifier<std::optional<std::string>> {
 public:
  std::optional<std::string> build() override { return std::nullopt; }
  void set(std::optional<std::string> checkId) { setState(std::move(checkId)); }
};
extern const NotifierProvider<SetupAssistantRequestedCheck> setupAssistantRequestedCheckProvider;

// Finishes the setup: records the completion with the checks that pass,
// clears the requested check and hides the assistant.
class HostSetupController {
 public:
  explicit HostSetupController(Ref ref) : ref_(std::move(ref)) {}
  Task<void> markCompleted(std::vector<SetupCheck> checks) const;

 private:
  Ref ref_;
};
extern const Provider<const HostSetupController> hostSetupControllerProvider;

}  // namespace vessa
