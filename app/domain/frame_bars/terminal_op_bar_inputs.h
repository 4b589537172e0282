#pragma once

// What the frame tells the terminal operation bar about the selection, the
// razu and the floating display.

#include <optional>
#include <string>

#include "domain/frame/razu_layout.h"

namespace vessa {

struct FrameOpBarFacts {
  // Of the navigation context.
  std::optional<std::string> itemKind;
  std::optional<std::string> sessionKind;
  // A project entry is selected; its path may be empty.
  bool entrySelected = false;
  std::string entryPath;
  std::optional<std::string> entryHostId;
  bool wide = false;
  RazuLayoutMode layoutMode = RazuLayoutMode::both;
  bool detailFocus = false;
  bool listFocus = false;
  // The floating display's host, while one is open.
  std::optional<std::string> displayHostId;
  std::string displayHostName;
};

struct FrameOpBarInputs {
  bool newSessionOpen = false;
  bool sessionSelected = false;
  // None in the narrow layout, which has no razu.
  std::optional<RazuFocus> razuFocus;
  bool displayOpen = false;
  // The open display's host when it is not the selected project's.
  std::optional<std::string> foreignDisplayHostName;
  // A search field needs a project with a path to search in.
  bool searchField = false;

  bool operator==(const FrameOpBarInputs&) const = default;
};

FrameOpBarInputs frameOpBarInputs(const FrameOpBarFacts& facts);

}  // namespace vessa
