/*
 * Seals a pin's meta into text and opens it again, leaving the encryption to sealJson and
 * unsealJson. Reading goes from text to JSON to opened object to checked fields: a failure on the
 * way or a missing path yields none, while a bad file number or state only leaves its own field
 * empty. Both directions pass the browser state through pinnedNavJson.
 */
#include "domain/devices/pinned_path_meta.h"

#include "core/base/errors.h"

namespace vessa {
namespace {

std::optional<std::int64_t> fileNumber(const Json& object, const char* key) {
  const auto found = object.find(key);
  if (found == object.end() || !found->is_number_integer()) return std::nullopt;
  // An unsigned value beyond int64 is no file number this device could match.
  if (found->is_number_unsigned() && found->get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX)) {
    return std::nullopt;
  }
  const auto value = found->get<std::int64_t>();
  // The sealing side applies the same bound, so 0 or -3 is neither read nor written.
  if (value < 1) return std::nullopt;
  return value;
}

}  // namespace

std::optional<PinnedPathMeta> unsealPinnedPathMeta(std::string_view sealedMeta, const SemanticKey& key) {
  Json sealed;
  try {
    sealed = parseJson(sealedMeta);
  } catch (const FormatError&) {
    return std::nullopt;
  }
  if (!sealed.is_object()) return std::nullopt;
  const auto opened = unsealJson(sealed, key.key);
  if (!opened || !opened->is_object()) return std::nullopt;
  const auto path = opened->find("path");
  if (path == opened->end() || !path->is_string()) return std::nullopt;
  PinnedPathMeta meta{.dev = fileNumber(*opened, "dev"),
                      .ino = fileNumber(*opened, "ino"),
                      .nav = std::nullopt,
                      .path = path->get<std::string>()};
  const auto nav = opened->find("nav");
  if (nav != opened->end() && nav->is_object()) meta.nav = pinnedNavJson(*nav);
  return meta;
}

Json pinnedNavJson(const Json& fileBrowserState) {
  // Edits a copy. The state must be a JSON object, since erasing by key throws on other types; an
  // absent key is fine.
  Json state = fileBrowserState;
  state.erase("open");
  state.erase("fullscreen");
  return state;
}

std::string sealPinnedPathMeta(const PinnedPathMeta& meta, const SemanticKey& key) {
  Json object = Json::object();
  if (meta.dev && *meta.dev > 0) object["dev"] = *meta.dev;
  if (meta.ino && *meta.ino > 0) object["ino"] = *meta.ino;
  if (meta.nav) object["nav"] = pinnedNavJson(*meta.nav);
  object["path"] = meta.path;
  return sealJson(object, key.key);
}

}  // namespace vessa
