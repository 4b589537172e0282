#pragma once

#include <string>

namespace vessa {

// A host command and what goes to its standard input: texts that must not
// show in a process listing (launch scripts with tokens, prompts) travel
// there instead of in the command line.
struct HostCommandWithInput {
  std::string command;
  std::string input;

  bool operator==(const HostCommandWithInput&) const = default;
};

}  // namespace vessa
