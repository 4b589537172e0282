#include "domain/projects/general_project.h"

#include <algorithm>

#include "core/text/text_trim.h"
#include "core/text/uuid.h"

namespace vessa {
namespace {

constexpr std::string_view kGeneralProjectNamespace = "86062f7d-f0fd-5ec6-8cf1-1699c09cf68d";

}  // namespace

std::string generalProjectId(std::string_view key) { return uuidV5(kGeneralProjectNamespace, key); }

std::string generalProjectScript() {
  return "mkdir -p \"$HOME/VessaLink/General\" && cd \"$HOME/VessaLink/General\" && printf %s \"$PWD\"";
}

std::optional<std::string> generalProjectPathFromOutput(std::string_view output) {
  const std::string_view path = trimWhiteSpace(output);
  if (!path.starts_with('/')) return std::nullopt;
  const bool control = std::any_of(path.begin(), path.end(), [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte < 0x20 || byte == 0x7F;
  });
  if (control) return std::nullopt;
  return std::string(path);
}

}  // namespace vessa
