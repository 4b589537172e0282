#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/text/json.h"
#include "domain/devices/semantic_key.h"

namespace vessa {

// What a project's file browser shows: whether it is open (and full
// screen), the folder, the file with its line, and the listing's options.
struct FileBrowserNavState {
  bool open = false;
  bool fullscreen = false;
  std::optional<std::string> dirPath;
  std::optional<std::string> filePath;
  std::optional<std::int64_t> fileLine;
  // The file is shown as its source, never rendered as a web page.
  bool fileSourceOnly = false;
  bool showHidden = false;
  std::optional<std::string> selectedPath;

  bool operator==(const FileBrowserNavState&) const = default;

  // "open" and "fullscreen", then "dirPath", "filePath" and "fileLine" when
  // set, "fileSourceOnly" and "showHidden", then "selectedPath" when set.
  Json toJson() const;
  std::string encode() const;
  // None for anything but an object; a value of the wrong type reads as
  // unset (false for the flags), and a line with a fraction is no line.
  static std::optional<FileBrowserNavState> fromJson(const Json& value);
  // None for absent or blank text, text that is not JSON, or what fromJson
  // refuses.
  static std::optional<FileBrowserNavState> decode(const std::optional<std::string>& text);
};

// Where a browser starts when it opens: a folder, a file with its line, a
// diff whose changed lines the preview marks, the listing's flags and the
// entry to highlight. Nothing set is the default seed.
struct FileBrowserSeed {
  std::optional<std::string> dirPath;
  std::optional<std::string> filePath;
  std::optional<std::int64_t> fileLine;
  std::optional<std::string> diff;
  bool fileSourceOnly = false;
  bool showHidden = false;
  std::optional<std::string> selectedPath;

  bool operator==(const FileBrowserSeed&) const = default;

  // The stored state's six browser fields, no diff; the default seed
  // without a state.
  static FileBrowserSeed fromState(const std::optional<FileBrowserNavState>& state);
  // The state that stores this place; the diff is never stored.
  FileBrowserNavState toState(bool open, bool fullscreen) const;
};

// A file browser state as the account holds it: the flags and the line in
// the clear, everything else (the paths) sealed under the host's semantic
// key with "v" set to the key's version. `sealed` is none when there is
// nothing to seal.
struct FileBrowserCloudState {
  Json plain;
  std::optional<Json> sealed;
};

// ArgumentError when `state` is not a JSON object.
FileBrowserCloudState encodeFileBrowserStateForCloud(const Json& state, const SemanticKey& key);

// The state to store from an account row's two parts (each none, or JSON
// null, when the row lacks it). Paths come only from the sealed part; when
// it cannot be opened (no key, another key version, a failed open) the
// paths of `local` stay. None when nothing results and neither part was
// given.
std::optional<Json> decodeFileBrowserStateFromCloud(const std::optional<Json>& local,
                                                    const std::optional<Json>& plain,
                                                    const std::optional<Json>& sealed,
                                                    const std::optional<SemanticKey>& key);

}  // namespace vessa
