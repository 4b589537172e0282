#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/text/json.h"
#include "domain/devices/semantic_key.h"

namespace vessa {

// What a pin's sealed meta holds once opened. `nav` is the file browser
// state without its "open" and "fullscreen", which are never sealed.
struct PinnedPathMeta {
  std::optional<std::int64_t> dev;
  std::optional<std::int64_t> ino;
  std::optional<Json> nav;
  std::string path;

  bool operator==(const PinnedPathMeta&) const = default;
};

// The meta sealed under `key`, or none when it does not open or holds no
// text "path". A device or inode below 1 is unknown, not a file number.
std::optional<PinnedPathMeta> unsealPinnedPathMeta(std::string_view sealedMeta, const SemanticKey& key);
// The compact sealed text that unsealPinnedPathMeta opens under `key`; the
// file numbers and the state only when known, "open" and "fullscreen" left out.
std::string sealPinnedPathMeta(const PinnedPathMeta& meta, const SemanticKey& key);
// A file browser state as a pin's meta holds it.
Json pinnedNavJson(const Json& fileBrowserState);

}  // namespace vessa
