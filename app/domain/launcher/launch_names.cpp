#include "domain/launcher/launch_names.h"

#include <cstdio>

#include "core/text/text_trim.h"

namespace vessa {
namespace {

std::string_view flavorName(std::optional<PiFlavor> flavor) { return flavor == PiFlavor::omp ? "omp" : "pi"; }

bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isHex(char c) { return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// Each character of `text` against the shape: 'd' a digit, 'x' a hex digit,
// anything else itself.
bool fits(std::string_view text, std::string_view shape) {
  if (text.size() != shape.size()) return false;
  for (std::size_t i = 0; i < shape.size(); ++i) {
    const bool ok = shape[i] == 'd' ? isDigit(text[i]) : shape[i] == 'x' ? isHex(text[i]) : text[i] == shape[i];
    if (!ok) return false;
  }
  return true;
}

}  // namespace

std::string generatedSessionName(std::string_view name, std::string_view prefix, Instant now) {
  const std::string_view trimmed = trimWhiteSpace(name);
  if (!trimmed.empty()) return std::string(trimmed);
  const Instant local = now.toLocal();
  char clock[8];
  std::snprintf(clock, sizeof clock, "%02d%02d%02d", local.hour(), local.minute(), local.second());
  return std::string(prefix) + "-" + clock;
}

std::string piPendingSessionName(PiFlavor flavor, std::string_view launchId) {
  return std::string(flavorName(flavor)) + "-" + std::string(launchId);
}

std::string piFileKey(const ListedFile& file) { return std::string(flavorName(file.piFlavor)) + ":" + file.id; }

std::optional<std::string> codexRolloutSessionId(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  constexpr std::string_view kShape = "rollout-dddd-dd-ddTdd-dd-dd-xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx.jsonl";
  if (!fits(name, kShape)) return std::nullopt;
  return std::string(name.substr(28, 36));
}

std::optional<ListedFile> pickLaunchedPiSession(const std::vector<ListedFile>& files, PiFlavor flavor,
                                                const std::set<std::string>& keysBefore,
                                                const std::optional<std::string>& chosenSessionId,
                                                const std::optional<std::string>& ompSessionPath) {
  std::vector<const ListedFile*> mine;
  for (const auto& file : files) {
    if (file.piFlavor.value_or(PiFlavor::pi) == flavor) mine.push_back(&file);
  }
  if (ompSessionPath) {
    for (const auto* file : mine) {
      if (file->path == *ompSessionPath) return *file;
    }
    return std::nullopt;
  }
  if (chosenSessionId && !chosenSessionId->empty()) {
    for (const auto* file : mine) {
      if (file->id == *chosenSessionId || file->path.find(*chosenSessionId) != std::string::npos) return *file;
    }
    return std::nullopt;
  }
  const ListedFile* newest = nullptr;
  for (const auto* file : mine) {
    if (keysBefore.contains(piFileKey(*file))) continue;
    if (newest == nullptr || file->mtimeMs > newest->mtimeMs) newest = file;
  }
  if (newest == nullptr) return std::nullopt;
  return *newest;
}

}  // namespace vessa
