#pragma once

#include <memory>
#include <optional>
#include <string>

#include "core/async/task.h"
#include "state/android_screen/android_screen_session.h"

namespace vessa {

class AppLocalizations;
class AndroidScreenController;

// What the prompt for a pending request says.
struct AndroidScreenPromptContent {
  std::string title;
  std::string description;
  std::string body;
  std::string declineLabel;
  std::string shareLabel;

  bool operator==(const AndroidScreenPromptContent&) const = default;
};

// None without a request. The device name is the account's, shown as text.
std::optional<AndroidScreenPromptContent> androidScreenPromptContent(
    const AppLocalizations& texts, const std::optional<AndroidScreenRequest>& request);

// The prompt's answer, applied only while the request it was asked for is
// still the pending one: sharing accepts it, anything else declines it.
Task<void> answerAndroidScreenPrompt(std::shared_ptr<AndroidScreenController> controller, std::string askedSessionId,
                                     bool share);

}  // namespace vessa
