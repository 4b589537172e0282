#pragma once

#include <optional>
#include <string>

namespace vessa {

// One tmux target found in a shell command, with the text typed into it.
struct PeerSendTargetRef {
  std::string tmuxName;
  std::optional<std::string> text;

  bool operator==(const PeerSendTargetRef&) const = default;
};

}  // namespace vessa
