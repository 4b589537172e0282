#pragma once

// The Antigravity CLI picks its own session id; its session hook writes it
// and the transcript path into the tmux session's options, where the launch
// polls for them.

#include <optional>
#include <string>
#include <string_view>

namespace vessa {

// Polls the session's @vessa_ options 50 times, 0.2 s apart; prints id,
// transcript path, model and permission separated by tabs once the path
// names a regular file, else nothing.
std::string antigravityBindingCommand(std::string_view tmuxName);

struct AntigravityBinding {
  std::string sessionId;
  std::string transcriptPath;
  std::string model;

  bool operator==(const AntigravityBinding&) const = default;
};

// None unless the id and the path are both given; a missing or blank model
// falls back to `defaultModel`.
std::optional<AntigravityBinding> parseAntigravityBinding(std::string_view output, std::string_view defaultModel);

}  // namespace vessa
