#pragma once

// The records of a macOS host's installed applications and Dock, and the
// readers of what the host's listing, metadata, exclusion and Dock scripts
// print. Pure: the scripts are in mac_app_scripts.h, the runs in
// MacAppsService.

#include <cstddef>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/instant.h"

namespace vessa {

struct MacAppInfo {
  std::string name;  // without a trailing ".app"
  std::string path;  // absolute, ending in ".app"
  std::optional<Instant> lastUsed;
  std::optional<std::string> bundleId;

  // The state layer replaces a list only when it changed, so all four
  // fields count.
  bool operator==(const MacAppInfo&) const = default;
  std::size_t hash() const;
  // "MacAppInfo(name, path, lastUsed, bundleId)", "null" for an absent field.
  std::string toString() const;
};

struct MacDockItem {
  std::string path;      // without a trailing "/"
  std::string name;      // the label, or the bundle's file name
  std::string bundleId;  // empty when the Dock gives none

  bool operator==(const MacDockItem&) const = default;
  std::size_t hash() const;
  std::string toString() const;
};

// The search answer's bundle paths, each once, in the order printed.
std::vector<std::string> parseMacAppSearchPaths(std::string_view output);

// The metadata answer read against the paths given to `mdls`, which usually
// prints no line naming the file: a second display name moves on to the
// next path. Records without both a name and a last-used line are dropped.
std::vector<MacAppInfo> parseMacAppsMdls(std::string_view output, const std::vector<std::string>& paths);

// The NUL-separated bundle paths the exclusion script printed.
std::set<std::string> parseMacAppExclusions(std::string_view output);

// The Dock lines "file://URL TAB label [TAB id]", each bundle once.
std::vector<MacDockItem> parseMacDockItems(std::string_view output);

// One entry per bundle id, at its first place; a used entry beats a never
// used one, a later use an earlier, then the shorter path. Entries without
// an id are all kept.
std::vector<MacAppInfo> dedupeMacAppsByBundleId(const std::vector<MacAppInfo>& apps);

// Never used first, then oldest to most recent; ties by name.
std::vector<MacAppInfo> sortMacAppsByLastUsed(std::vector<MacAppInfo> apps);

}  // namespace vessa
