#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/base/instant.h"
#include "domain/chat/chat_models.h"

namespace vessa {

// Where the exchange scanner stopped in one transcript file, so the next
// scan reads only what the file gained.
struct ExchangeScanState {
  AgentKind agent = AgentKind::claude;
  std::string path;
  // Device and inode of the file last scanned; a new inode means a new file.
  std::optional<std::string> devIno;
  std::int64_t scannedSize = 0;
  std::int64_t offset = 0;
  // The incomplete last line, held back until its line feed arrives.
  std::string carry;
  std::optional<Instant> lastPromptAt;
  std::optional<Instant> lastReplyAt;

  bool operator==(const ExchangeScanState&) const = default;
};

}  // namespace vessa
