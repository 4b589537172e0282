#include "state/virtual_display/mac_apps_display_row.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "l10n/gen/app_localizations.h"

namespace vessa {
namespace {

const AppLocalizations& english() {
  static const std::shared_ptr<const AppLocalizations> texts = lookupAppLocalizations(AppLocale{"en"});
  return *texts;
}

// One line per item: its kind and label, then its key and its flags.
std::vector<std::string> lines(const std::vector<MacAppsRowItem>& row) {
  std::vector<std::string> out;
  for (const auto& item : row) {
    std::string line;
    switch (item.kind) {
      case MacAppsRowItemKind::display:
        line = "pill " + item.label;
        break;
      case MacAppsRowItemKind::progress:
        line = "ring";
        break;
      case MacAppsRowItemKind::unavailableNotice:
        line = "note " + item.label;
        break;
      case MacAppsRowItemKind::wake:
        line = "wake " + item.label;
        break;
      case MacAppsRowItemKind::virtualDisplay:
        line = "virtual " + item.label;
        break;
    }
    if (!item.key.empty()) line += " #" + item.key;
    if (item.displayId) line += " id" + std::to_string(*item.displayId);
    if (item.selected) line += " selected";
    if (item.dimmed) line += " dimmed";
    if (item.filled) line += " filled";
    if (item.busy) line += " busy";
    out.push_back(line);
  }
  return out;
}

VdHostDisplayState twoDisplays(bool canWake = false) {
  VdHostDisplayState state;
  state.canWake = canWake;
  state.displays = {VdDisplay{1, "Built-in", 3024, 1964, 2.0, true, false},
                    VdDisplay{2, "Studio", 5120, 2880, 2.0, false, true}};
  return state;
}

VdSourcePreference source(std::string mode, std::optional<std::int64_t> displayId = std::nullopt,
                          VdVirtualAspect aspect = VdVirtualAspect::threeTwo) {
  VdSourcePreference preference;
  preference.mode = std::move(mode);
  preference.displayId = displayId;
  preference.virtualAspect = aspect;
  if (preference.mode == "app") preference.bundleId = "org.editor";
  return preference;
}

TEST(MacAppsDisplayRowTest, the_row_follows_what_is_known_of_the_displays_and_the_stored_source) {
  struct Case {
    const char* name;
    MacAppsDisplayRowInputs in;
    std::vector<std::string> row;
  };
  VdHostDisplayState onlyWake;
  onlyWake.canWake = true;
  const Case cases[] = {
      {"nothing known yet, loading: the primary pill and a ring",
       {.loading = true, .preference = source("mirror")},
       {"pill Primary #displays-primary selected", "ring", "virtual Virtual · 3:2 #displays-virtual"}},
      {"a failed probe with no data: no ring",
       {.loading = false, .preference = source("mirror")},
       {"pill Primary #displays-primary selected", "virtual Virtual · 3:2 #displays-virtual"}},
      {"viewing a display with none known: the note, no ring and no wake even when it could",
       {.displays = onlyWake, .loading = true, .preference = source("mirror"), .viewingDisplay = true},
       {"pill Primary #displays-primary selected", "note Display list unavailable while viewing a display.",
        "virtual Virtual · 3:2 #displays-virtual"}},
      {"two displays, the primary chosen by no id; the asleep one dimmed; wake offered",
       {.displays = twoDisplays(true), .preference = source("mirror")},
       {"pill [Primary] Built-in #displays-primary selected", "pill Studio id2 dimmed",
        "wake Wake displays #displays-wake filled", "virtual Virtual · 3:2 #displays-virtual"}},
      {"the primary chosen by its own id",
       {.displays = twoDisplays(), .preference = source("mirror", 1)},
       {"pill [Primary] Built-in #displays-primary selected", "pill Studio id2 dimmed",
        "virtual Virtual · 3:2 #displays-virtual"}},
      {"the other display chosen",
       {.displays = twoDisplays(), .preference = source("mirror", 2)},
       {"pill [Primary] Built-in #displays-primary", "pill Studio id2 selected dimmed",
        "virtual Virtual · 3:2 #displays-virtual"}},
      {"the virtual display with its stored aspect",
       {.displays = twoDisplays(), .preference = source("virtual", 2, VdVirtualAspect::sixteenNine)},
       {"pill [Primary] Built-in #displays-primary", "pill Studio id2 dimmed",
        "virtual Virtual · 16:9 #displays-virtual selected"}},
      {"an app: nothing selected",
       {.displays = twoDisplays(), .preference = source("app")},
       {"pill [Primary] Built-in #displays-primary", "pill Studio id2 dimmed",
        "virtual Virtual · 3:2 #displays-virtual"}},
      {"waking: the wake pill is busy",
       {.displays = twoDisplays(true), .preference = source("app"), .waking = true},
       {"pill [Primary] Built-in #displays-primary", "pill Studio id2 dimmed",
        "wake Wake displays #displays-wake filled busy", "virtual Virtual · 3:2 #displays-virtual"}},
      {"viewing a display: displays known, no wake",
       {.displays = twoDisplays(true), .preference = source("mirror", 2), .viewingDisplay = true},
       {"pill [Primary] Built-in #displays-primary", "pill Studio id2 selected dimmed",
        "virtual Virtual · 3:2 #displays-virtual"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(lines(macAppsDisplayRow(c.in, english())), c.row);
  }
}

}  // namespace
}  // namespace vessa
