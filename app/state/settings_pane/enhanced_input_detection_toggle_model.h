#pragma once

// The enhanced input detection switch of one host, apart from GTK: what it
// shows, the confirmation before the hook goes on, and the change itself.

#include <functional>
#include <memory>
#include <set>
#include <string>

#include "core/async/async_value.h"
#include "core/async/task.h"
#include "core/memory/weak_ref.h"
#include "core/providers/provider_container.h"

namespace vessa {

class AppLocalizations;

struct EnhancedInputDetectionRow {
  std::string title;
  std::string subtitle;
  bool value = false;
  bool enabled = true;

  bool operator==(const EnhancedInputDetectionRow&) const = default;
};

struct EnhancedInputDetectionConfirmation {
  std::string title;
  std::string description;
  std::string confirmLabel;

  bool operator==(const EnhancedInputDetectionConfirmation&) const = default;
};

// On only while the enabled set is known and holds the host: a set still
// loading, or one that failed to load, shows off.
EnhancedInputDetectionRow enhancedInputDetectionRow(const AppLocalizations& texts,
                                                    const AsyncValue<std::set<std::string>>& enabledHosts,
                                                    const std::string& hostId, bool busy);
// `hostLabel` is the name the user knows the host by (its address when it
// has no name).
EnhancedInputDetectionConfirmation enhancedInputDetectionConfirmation(const AppLocalizations& texts,
                                                                      const std::string& hostLabel);
std::string enhancedInputDetectionFailure(const AppLocalizations& texts, bool enabling, const std::string& error);

// One host's switch. A change runs one at a time; the row follows the shared
// enabled set, so two switches of the same host agree without talking.
class EnhancedInputDetectionToggleModel {
 public:
  struct Answers {
    // Asks before the hook goes on; true only for an explicit confirm.
    std::function<Task<bool>(EnhancedInputDetectionConfirmation)> confirm;
    // The text of a failed change, for an error bar.
    std::function<void(std::string)> failed;
  };

  // `changed` runs whenever row() may show something else.
  EnhancedInputDetectionToggleModel(ProviderContainer& container, std::shared_ptr<const AppLocalizations> texts,
                                    std::string hostId, std::string hostLabel, std::function<void()> changed);
  ~EnhancedInputDetectionToggleModel();

  EnhancedInputDetectionRow row() const;
  bool busy() const { return busy_; }

  // The user moved the switch to `on`. Turning on asks first and does
  // nothing unless confirmed; turning off asks nothing. Nothing after the
  // model is gone: each answer is only used while it still exists.
  Task<void> change(bool on, Answers answers);

 private:
  void setBusy(bool busy);

  ProviderContainer& container_;
  std::shared_ptr<const AppLocalizations> texts_;
  std::string hostId_;
  std::string hostLabel_;
  std::function<void()> changed_;
  ProviderSubscription enabledHosts_;
  bool busy_ = false;
  WeakRefFactory<EnhancedInputDetectionToggleModel> weak_{this};
};

}  // namespace vessa
