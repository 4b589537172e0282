#pragma once

// What a host reports of its screens in its `displays` reply: the displays,
// the applications with their windows, and the flags around them. Pure
// records and the list operations the catalogue and the picker need.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/text/json.h"

namespace vessa {

// One display of the host. fromJson throws FormatError on a missing id or
// pixel size and on any member of the wrong type.
struct VdDisplay {
  std::int64_t id = 0;
  std::string name = "Display";
  std::int64_t pixelWidth = 0;
  std::int64_t pixelHeight = 0;
  double scale = 1.0;
  bool isPrimary = false;
  bool asleep = false;

  static VdDisplay fromJson(const Json& json);
  bool operator==(const VdDisplay&) const = default;
  std::size_t hash() const;
};

struct VdWindow {
  std::int64_t id = 0;
  std::string title;
  bool onScreen = true;
  std::int64_t w = 0;
  std::int64_t h = 0;

  static VdWindow fromJson(const Json& json);
  bool operator==(const VdWindow&) const = default;
  std::size_t hash() const;
};

// An application of the host; windows without an id are dropped.
struct VdApplication {
  std::string bundleId;
  std::string name;
  std::int64_t windowCount = 0;
  std::string path;
  std::vector<VdWindow> windows;

  static VdApplication fromJson(const Json& json);
  bool operator==(const VdApplication&) const = default;
  std::size_t hash() const;
};

// Entries that are not objects are skipped; a list member that is not a
// list (or a bad entry) throws FormatError.
std::vector<VdDisplay> vdDisplaysFromJson(const Json& reply);
std::vector<VdApplication> vdApplicationsFromJson(const Json& reply);

// A host's screens as the catalogue keeps them.
struct VdHostDisplayState {
  bool canWake = false;
  std::vector<VdDisplay> displays;
  bool locked = false;
  bool primaryOnly = false;

  bool operator==(const VdHostDisplayState&) const = default;
};

struct VdDisplaysReading {
  VdHostDisplayState state;
  std::vector<VdApplication> applications;  // all of them, unfiltered
};

// The whole reply read at once; FormatError when any part is unreadable.
VdDisplaysReading vdReadDisplaysReply(const Json& reply);

// Whether a new window list is worth publishing: window counts and sizes
// change with every resize and are not looked at.
bool vdSameApplications(const std::vector<VdApplication>& present, const std::vector<VdApplication>& next);

// The list without that window; an application left without windows goes.
std::vector<VdApplication> vdWithoutWindow(const std::vector<VdApplication>& applications, std::int64_t windowId);

bool vdListsWindow(const std::vector<VdApplication>& applications, std::int64_t windowId);

struct VdAppWindow {
  VdApplication app;
  VdWindow window;
  bool operator==(const VdAppWindow&) const = default;
};

// One entry per window for the picker. Windows of one application with the
// same title show once (the on-screen one wins over an earlier off-screen
// one); untitled windows are never merged.
std::vector<VdAppWindow> flattenDisplayWindows(const std::vector<VdApplication>& applications);

}  // namespace vessa
