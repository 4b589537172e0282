/*
 * Checks how a host is labelled and which host chip counts as selected, using plain HostConfig
 * values.
 */
#include "state/frame_bars/project_host_chips.h"

#include <gtest/gtest.h>

#include "l10n/gen/app_localizations.h"
#include "support/english_texts.h"

namespace vessa {
namespace {

HostConfig host(std::string id, std::string name, HostTransport transport = HostTransport::direct) {
  return {.id = std::move(id), .name = std::move(name), .transport = transport};
}

TEST(ProjectHostChips, this_computer_is_marked_once_and_other_hosts_keep_their_names) {
  struct Case {
    HostConfig host;
    std::string label;
  };
  // The id "local" or the local transport earns the mark, and a name that already ends in it is
  // not marked twice. The b3 row has neither, so its name passes through unchanged.
  const Case cases[] = {
      {host("local", "Laptop"), "Laptop (This device)"},
      {host("local", "Laptop (This device)"), "Laptop (This device)"},
      {host("b1", "Mini", HostTransport::local), "Mini (This device)"},
      {host("b2", "Build box"), "Build box"},
      {host("b3", "Build box (This device)"), "Build box (This device)"},
  };
  for (const auto& c : cases) EXPECT_EQ(projectHostLabel(*test::english, c.host), c.label) << c.host.name;
}

TEST(ProjectHostChips, a_lone_host_is_selected_whatever_the_selection_else_the_selected_id) {
  const std::vector<HostConfig> one{host("local", "Laptop")};
  EXPECT_TRUE(projectHostChipSelected(one, one[0], std::nullopt));
  // The list's length decides first: with one host even the absent id "b2" leaves it selected,
  // while with two hosts an empty selection does not select the first.
  EXPECT_TRUE(projectHostChipSelected(one, one[0], "b2"));
  const std::vector<HostConfig> two{host("local", "Laptop"), host("b2", "Build box")};
  EXPECT_FALSE(projectHostChipSelected(two, two[0], std::nullopt));
  EXPECT_FALSE(projectHostChipSelected(two, two[0], "b2"));
  EXPECT_TRUE(projectHostChipSelected(two, two[1], "b2"));
}

}  // namespace
}  // namespace vessa
