/*
 * Checks the words and flags the project navigation shows, worked out from a project, its host's
 * label and availability, without painting anything. The functions take plain values, so there is
 * no container or database here, and most results are compared as whole structs in tables of
 * cases. The texts come from the English catalogue, so a change of wording there fails these tests
 * too. The last test looks at the fill colour of the selected item.
 */
#include "state/projects/project_nav_tiles.h"

#include <gtest/gtest.h>

#include "l10n/gen/app_localizations.h"
#include "theme/color_scheme.h"
#include "theme/hct.h"
#include "support/english_texts.h"

namespace vessa {
namespace {

ProjectConfig project(std::string name, std::string hostId, std::string path, std::optional<double> pin = {}) {
  // A braced list is evaluated from left to right, so the id is built from the name before the
  // name is moved away: "api" gives "id-api". The same arguments in a plain function call would
  // have no such order.
  return {"id-" + name, std::move(name), std::move(hostId), std::move(path), pin, std::nullopt};
}

TEST(ProjectNavTile, shows_host_lines_pin_marks_and_fallback_titles) {
  struct Case {
    const char* what;
    ProjectConfig project;
    std::optional<std::string> hostLabel;
    // Handed in by the caller; the tile is built from one project and cannot see the names of the
    // others.
    bool nameShared;
    ProjectNavTile expected;
  };
  // The short id in brackets is cut from the label: "Build box (a1b2)" shows as "Build box". The
  // host line appears for a shared name or for General, and it needs a label to draw on. An empty
  // name takes the host's name as its title and then gets no host line, which would say the same
  // twice; without a label the title falls back to a dot.
  const Case cases[] = {
      {"pinned project", project("api", "local", "/src/api", 10.0), "This computer (8a2e)", false,
       {"api", true, std::nullopt, "", false, false, "Connected"}},
      {"name shared across hosts", project("api", "box", "/srv/api"), "Build box (a1b2)", true,
       {"api", false, "Build box", "api on Build box", false, false, "Connected"}},
      {"General in the slot: host line, never the pin mark",
       project("General", "box", "/home/u/VessaLink/General", 5.0), "Build box (a1b2)", false,
       {"General", false, "Build box", "General on Build box", false, false, "Connected"}},
      {"empty name takes the host short name", project("", "box", "/srv/x"), "Build box (a1b2)", false,
       {"Build box", false, std::nullopt, "", false, false, "Connected"}},
      {"empty name without host label", project("", "box", "/srv/x"), std::nullopt, false,
       {"·", false, std::nullopt, "", false, false, "Connected"}},
      {"shared name without host label has no host line", project("api", "box", "/srv/api"), std::nullopt, true,
       {"api", false, std::nullopt, "", false, false, "Connected"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(projectNavTile(*test::english, c.project, c.hostLabel, HostAvailability::connected, c.nameShared,
        false, false),
              c.expected)
        << c.what;
  }
}

TEST(ProjectNavTile, a_host_named_like_another_shows_with_its_short_id) {
  const auto general = project("General", "b7c10000", "/home/u/VessaLink/General");
  // The last argument says that another host has the same name, so the short id stays in the line
  // and in its spoken label.
  const auto tile =
      projectNavTile(*test::english, general, "vm (b7c1)", HostAvailability::connected, false, false, false, true);
  EXPECT_EQ(tile.hostLine, "vm (b7c1)");
  EXPECT_EQ(tile.hostLineLabel, "General on vm (b7c1)");
  // The same call without that argument: "vm (b7c1)" shortens to "vm", so keeping the id has to be
  // asked for.
  EXPECT_EQ(projectNavTile(*test::english, general, "vm (b7c1)", HostAvailability::connected, false, false, false)
                .hostLine,
            "vm")
      << "a name of its own shows alone";
}

TEST(ProjectNavTile, availability_dims_only_the_unreachable_and_the_profile_takes_the_selection) {
  const auto api = project("api", "box", "/srv/api");
  // Connecting and unknown stand beside the reachable states, since neither may dim the tile: a
  // host not yet heard from is not shown as unreachable.
  const std::pair<HostAvailability, const char*> labels[] = {
      {HostAvailability::connected, "Connected"},     {HostAvailability::connecting, "Connecting"},
      {HostAvailability::recentlySeen, "Recently online"}, {HostAvailability::unavailable, "Unreachable"},
      {HostAvailability::unknown, "Status unknown"},
  };
  for (const auto& [availability, label] : labels) {
    const auto tile = projectNavTile(*test::english, api, std::nullopt, availability, false, true, false);
    EXPECT_EQ(tile.availabilityLabel, label);
    EXPECT_EQ(tile.dimmed, availability == HostAvailability::unavailable) << label;
    EXPECT_TRUE(tile.selected) << "a dimmed project can still be selected";
  }
  // The project is passed as selected here too, but the profile is open, so the tile gives the
  // selection up and two items are never lit at once.
  EXPECT_FALSE(projectNavTile(*test::english, api, std::nullopt, HostAvailability::connected, false, true,
      true).selected);
}

TEST(ProjectNavActions, offer_pin_or_the_general_slot_and_removal_only_with_a_host) {
  struct Case {
    ProjectConfig project;
    std::optional<std::string> hostLabel;
    ProjectNavActions expected;
  };
  // Removal depends on the project's host id and not on the label: the second and third cases have
  // no label and still offer it, while the last has an empty host id and does not. The label only
  // adds the host to the description. For General the pin value decides between moving into the
  // slot and out of it, and the text does not call it pinned.
  const Case cases[] = {
      {project("api", "box", "/srv/api"), "Build box (a1b2)",
       {"api", "Project path: /srv/api · Host: Build box (a1b2)",
        {{"Pin project", "toggle-pin"}, {"Remove project", "delete", true}}}},
      {project("api", "box", "/srv/api", 3.0), std::nullopt,
       {"api", "Pinned project. Path: /srv/api", {{"Unpin project", "toggle-pin"}, {"Remove project", "delete", true}}}},
      {project("General", "local", "/h/VessaLink/General", 3.0), std::nullopt,
       {"General", "Project path: /h/VessaLink/General",
        {{"Move out of General slot", "toggle-general-slot"}, {"Remove project", "delete", true}}}},
      {project("General", "", "/h/VessaLink/General"), std::nullopt,
       {"General", "Project path: /h/VessaLink/General", {{"Move into General slot", "toggle-general-slot"}}}},
  };
  for (const auto& c : cases) EXPECT_EQ(projectNavActions(*test::english, c.project, c.hostLabel),
      c.expected) << c.project.name;
}

TEST(ProjectNavButtons, the_sign_in_tile_and_the_action_buttons_speak_the_catalogues_words) {
  // Two forms of the same caption, the full words and their initials.
  EXPECT_EQ(projectNavSignInTile(*test::english), (ProjectNavSignInTile{"Sign in", "SI"}));
  EXPECT_EQ(projectNavAddProjectButton(*test::english), (ProjectNavButton{"Project", "Create new project",
      KitIcon::add}));
  EXPECT_EQ(projectNavProfileButton(*test::english, false), (ProjectNavButton{"Profile", std::nullopt,
      KitIcon::personOutline}));
  EXPECT_EQ(projectNavProfileButton(*test::english, true), (ProjectNavButton{"Profile", std::nullopt,
      KitIcon::person, true}))
      << "the selected profile is highlighted with its icon filled";
}

TEST(NavSelectedFillColor, moves_the_container_tone_away_from_the_background_and_raises_chroma) {
  for (auto brightness : {Brightness::light, Brightness::dark}) {
    const auto scheme = buildColorScheme(0xFF3F6FD8, brightness);
    // Colours are taken apart into hue, chroma and tone, so that lightness and strength can be
    // checked separately.
    const Hct container = Hct::fromArgb(scheme.primaryContainer);
    const Hct fill = Hct::fromArgb(navSelectedFillColor(scheme));
    // Darker in light mode and lighter in dark mode: a container of tone 90 should give about 84,
    // one of tone 30 about 36. The tolerance covers rounding, as the tone is read back from a
    // colour with 8 bits per channel.
    EXPECT_NEAR(fill.tone, container.tone + (brightness == Brightness::dark ? 6 : -6), 0.6);
    EXPECT_GT(fill.chroma, container.chroma);
    // The top byte is the alpha, so the fill must be opaque and not let the background change the
    // tone checked above.
    EXPECT_EQ(navSelectedFillColor(scheme) >> 24, 0xFFu);
  }
}

}  // namespace
}  // namespace vessa
