/*
 * Turns a file browser's state into JSON and back, and splits that JSON into a clear and a sealed
 * part for the account. The struct side is tolerant: fromJson reads a missing or mistyped flag or
 * text as unset instead of failing. The cloud pair works on raw Json rather than on the struct, so
 * a key the struct does not know is carried too, sealed on the way out and put back on the way in.
 * Decoding needs the key version that sealed the state; otherwise it falls back on the local
 * paths.
 */
#include "domain/files/file_browser_nav_state.h"

#include <array>
#include <cstdint>
#include <string_view>

#include "core/base/errors.h"

namespace vessa {
namespace {

// What the account may read in the clear; every other key names a place on
// the host and travels sealed.
constexpr std::array<std::string_view, 5> kPlainKeys = {"open", "fullscreen", "fileLine", "fileSourceOnly",
                                                        "showHidden"};
// Decoding drops these from the clear part and takes them from the local state when the seal
// cannot be opened. A new path field belongs here too, or neither step would cover it.
constexpr std::array<std::string_view, 3> kPathKeys = {"dirPath", "filePath", "selectedPath"};

// Matches the exact key, so an unknown key is not plain and gets sealed by default.
bool isPlainKey(std::string_view key) {
  for (std::string_view plain : kPlainKeys) {
    if (plain == key) return true;
  }
  return false;
}

// Only a JSON true counts: 1 or "true" reads as false.
bool flag(const Json& object, const char* key) {
  const auto found = object.find(key);
  return found != object.end() && found->is_boolean() && found->get<bool>();
}

std::optional<std::string> text(const Json& object, const char* key) {
  const auto found = object.find(key);
  if (found == object.end() || !found->is_string()) return std::nullopt;
  return found->get<std::string>();
}

std::optional<std::int64_t> integer(const Json& object, const char* key) {
  const auto found = object.find(key);
  if (found == object.end()) return std::nullopt;
  if (found->is_number_integer()) return found->get<std::int64_t>();
  // An unsigned value beyond int64 is no line either.
  if (found->is_number_unsigned() && found->get<std::uint64_t>() <= INT64_MAX) {
    return static_cast<std::int64_t>(found->get<std::uint64_t>());
  }
  return std::nullopt;
}

// A part that is given may still have the wrong type, so callers test for an object as well.
bool given(const std::optional<Json>& value) { return value && !value->is_null(); }

}  // namespace

Json FileBrowserNavState::toJson() const {
  Json object = Json::object();
  object["open"] = open;
  object["fullscreen"] = fullscreen;
  // An unset path is a missing key, not a null: a state without paths then leaves the cloud
  // encoder nothing to seal.
  if (dirPath) object["dirPath"] = *dirPath;
  if (filePath) object["filePath"] = *filePath;
  if (fileLine) object["fileLine"] = *fileLine;
  object["fileSourceOnly"] = fileSourceOnly;
  object["showHidden"] = showHidden;
  if (selectedPath) object["selectedPath"] = *selectedPath;
  return object;
}

std::string FileBrowserNavState::encode() const { return toJsonText(toJson()); }

std::optional<FileBrowserNavState> FileBrowserNavState::fromJson(const Json& value) {
  if (!value.is_object()) return std::nullopt;
  FileBrowserNavState state;
  state.open = flag(value, "open");
  state.fullscreen = flag(value, "fullscreen");
  state.dirPath = text(value, "dirPath");
  state.filePath = text(value, "filePath");
  state.fileLine = integer(value, "fileLine");
  state.fileSourceOnly = flag(value, "fileSourceOnly");
  state.showHidden = flag(value, "showHidden");
  state.selectedPath = text(value, "selectedPath");
  return state;
}

std::optional<FileBrowserNavState> FileBrowserNavState::decode(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  Json parsed;
  // Only a FormatError means bad text; another exception would reach the caller.
  try {
    parsed = parseJson(*text);
  } catch (const FormatError&) {
    return std::nullopt;
  }
  return fromJson(parsed);
}

FileBrowserSeed FileBrowserSeed::fromState(const std::optional<FileBrowserNavState>& state) {
  if (!state) return {};
  FileBrowserSeed seed;
  seed.dirPath = state->dirPath;
  seed.filePath = state->filePath;
  seed.fileLine = state->fileLine;
  seed.fileSourceOnly = state->fileSourceOnly;
  seed.showHidden = state->showHidden;
  seed.selectedPath = state->selectedPath;
  return seed;
}

// Undoes fromState for the six shared fields; the two window flags come from the caller because a
// seed does not hold them.
FileBrowserNavState FileBrowserSeed::toState(bool open, bool fullscreen) const {
  FileBrowserNavState state;
  state.open = open;
  state.fullscreen = fullscreen;
  state.dirPath = dirPath;
  state.filePath = filePath;
  state.fileLine = fileLine;
  state.fileSourceOnly = fileSourceOnly;
  state.showHidden = showHidden;
  state.selectedPath = selectedPath;
  return state;
}

FileBrowserCloudState encodeFileBrowserStateForCloud(const Json& state, const SemanticKey& key) {
  if (!state.is_object()) throw ArgumentError("file browser state is not a JSON object");
  FileBrowserCloudState cloud{Json::object(), std::nullopt};
  Json toSeal = Json::object();
  for (const auto& [name, value] : state.items()) {
    (isPlainKey(name) ? cloud.plain : toSeal)[name] = value;
  }
  if (toSeal.empty()) return cloud;
  // The sealed text is parsed again so that "v" can sit beside its fields, where decoding reads it
  // before unsealing.
  Json sealed = parseJson(sealJson(toSeal, key.key));
  sealed["v"] = key.version;
  cloud.sealed = std::move(sealed);
  return cloud;
}

std::optional<Json> decodeFileBrowserStateFromCloud(const std::optional<Json>& local,
                                                    const std::optional<Json>& plain,
                                                    const std::optional<Json>& sealed,
                                                    const std::optional<SemanticKey>& key) {
  Json result = given(plain) && plain->is_object() ? *plain : Json::object();
  // A path that arrived in the clear is not trusted: paths come sealed.
  for (std::string_view path : kPathKeys) result.erase(std::string(path));
  // A missing or empty sealed part brings no local paths back: the stored state simply has none.
  if (given(sealed) && sealed->is_object() && !sealed->empty()) {
    std::optional<Json> opened;
    const auto version = sealed->find("v");
    // With "v" 2 and a key of version 3 nothing is unsealed, and the local paths are used below.
    if (key && version != sealed->end() && version->is_number_integer() &&
        version->get<std::int64_t>() == key->version) {
      opened = unsealJson(*sealed, key->key);
    }
    if (opened && opened->is_object()) {
      // Sealed entries win over clear ones of the same name.
      for (const auto& [name, value] : opened->items()) result[name] = value;
    } else if (given(local) && local->is_object()) {
      for (std::string_view path : kPathKeys) {
        const auto found = local->find(std::string(path));
        if (found != local->end()) result[std::string(path)] = *found;
      }
    }
  }
  // An empty but given part still yields an empty object, so none means the row held neither.
  if (result.empty() && !given(plain) && !given(sealed)) return std::nullopt;
  return result;
}

}  // namespace vessa
