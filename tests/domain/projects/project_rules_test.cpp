/*
 * Checks the rules for sorting, pinning, naming and placing projects. Sorting is tested twice:
 * with fixed lists and their expected order, and with random lists whose neighbours are judged by
 * a separate statement of the rules. The path tests build on one another, from plain containment
 * to nested projects that keep their own directories. The last tests cover how paths typed by the
 * user or printed by a host are cleaned or refused, and how the General project gets its id.
 */
#include "domain/projects/project_rules.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

#include "core/text/utf16.h"
#include "core/text/utf8.h"
#include "domain/projects/general_project.h"
#include "domain/projects/project_path_utils.h"

namespace vessa::project_rules {
namespace {

ProjectListItem item(std::string id, std::string name, std::string hostId, std::string path,
                     std::optional<double> pin = std::nullopt, std::optional<Instant> activity = std::nullopt) {
  return {{std::move(id), std::move(name), std::move(hostId), std::move(path), pin, std::nullopt}, activity};
}

// The integer division drops the time of day: 1700000000 / 86400 is 19675, which gives back
// 1699920000, midnight UTC. A day divides evenly into five-minute slots, so a slot begins at each
// full five minutes of these times.
Instant at(int hour, int minute, int second) {
  return Instant::fromSecondsSinceEpoch(1700000000 / 86400 * 86400 + hour * 3600 + minute * 60 + second, true);
}

std::vector<std::string> idsOf(const std::vector<ProjectListItem>& items) {
  std::vector<std::string> ids;
  for (const auto& i : items) ids.push_back(i.config.id);
  return ids;
}

TEST(SortProjects, orders_by_pin_then_activity_slot_then_name_with_general_last_among_pinned) {
  struct Case {
    const char* name;
    std::vector<ProjectListItem> items;
    std::vector<std::string> expected;
  };
  // A few cases set two rules against each other. Pinned "p" from midnight stands before unpinned
  // "u" from 23:00, so the pin outweighs activity. Of the two pinned Generals the local one leads
  // although only the other has any activity. 10:00:10 and 10:04:50 share a slot, while 10:05:30
  // falls in the next.
  const Case cases[] = {
      {"empty", {}, {}},
      {"same five-minute slot sorts by lower-case name; the next slot first",
       {item("b", "beta", "h", "/b", std::nullopt, at(10, 0, 10)),
        item("a", "Alpha", "h", "/a", std::nullopt, at(10, 4, 50)),
        item("c", "gamma", "h", "/c", std::nullopt, at(10, 5, 30))},
       {"c", "a", "b"}},
      {"recent unpinned after old pinned, no activity last",
       {item("u", "u", "h", "/u", std::nullopt, at(23, 0, 0)), item("n", "n", "h", "/n"),
        item("p", "p", "h", "/p", 5.0, at(0, 0, 0))},
       {"p", "u", "n"}},
      {"rank takes no part: pinned by activity",
       {item("low", "low", "h", "/l", 1.0, at(1, 0, 0)), item("high", "high", "h", "/h", 900.0, at(9, 0, 0))},
       {"high", "low"}},
      {"pinned General last; local General before other hosts",
       {item("gb", "General", "b", "/home/u/VessaLink/General", 1.0, at(9, 0, 0)),
        item("gl", "General", "local", "/Users/u/VessaLink/General/", 2.0),
        item("p", "p", "h", "/p", 3.0)},
       {"p", "gl", "gb"}},
      {"two remote pinned Generals by host id",
       {item("gb", "General", "b", "/u/VessaLink/General", 1.0),
        item("ga", "General", "a", "/u/.vessalink/general", 2.0)},
       {"ga", "gb"}},
      {"unpinned General sorts as any unpinned project",
       {item("g", "General", "local", "/u/VessaLink/General"), item("a", "a", "h", "/a")},
       {"a", "g"}},
  };
  for (const auto& c : cases) {
    const auto sorted = sortProjects(c.items);
    EXPECT_EQ(idsOf(sorted), c.expected) << c.name;
  }
}

// Whether `a` may stand right before `b` by the ordering rules, worked out
// on their own terms: the five-minute slot, names in lower case by code unit,
// pinned General projects last with this computer's first.
::testing::AssertionResult mayPrecede(const ProjectListItem& a, const ProjectListItem& b) {
  // 300000 milliseconds are five minutes. A project without activity gets slot 0, the same as one
  // active in the first five minutes after the epoch, so such a pair is judged by name.
  const auto slot = [](const ProjectListItem& item) -> std::int64_t {
    return item.lastActivity ? item.lastActivity->millisecondsSinceEpoch() / 300000 : 0;
  };
  const auto byActivityThenName = [&]() -> ::testing::AssertionResult {
    // The higher slot is the more recent one and comes first; names matter only inside a slot.
    if (slot(a) != slot(b)) {
      if (slot(a) > slot(b)) return ::testing::AssertionSuccess();
      return ::testing::AssertionFailure() << "an older slot first";
    }
    // Equal names may stand either way round, as "api" and "Api" do once in lower case. By code
    // unit "ämber" comes after "zeta".
    if (toUtf16(lowerCaseText(a.config.name)) <= toUtf16(lowerCaseText(b.config.name))) {
      return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << "names out of order within a slot";
  };
  // Having a rank is what counts, not its value, so NaN and negative ranks are pinned too.
  const bool pinnedA = a.config.pinRank.has_value(), pinnedB = b.config.pinRank.has_value();
  if (pinnedA != pinnedB) {
    if (pinnedA) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "unpinned before pinned";
  }
  // Unpinned pairs are settled here, so a General path has an effect only among pinned projects.
  if (!pinnedA) return byActivityThenName();
  const bool generalA = isGeneralProjectPath(a.config.path), generalB = isGeneralProjectPath(b.config.path);
  if (generalA != generalB) {
    if (generalB) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "a pinned General before a pinned project";
  }
  if (!generalA) return byActivityThenName();
  const bool localA = a.config.hostId == "local", localB = b.config.hostId == "local";
  if (localA != localB) {
    if (localA) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "this computer's General after another";
  }
  // Activity and name take no part between two Generals. Equal host ids must pass, since a random
  // list can hold several Generals of one host.
  if (a.config.hostId <= b.config.hostId) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "General projects out of host order";
}

TEST(SortProjects, random_lists_keep_every_ordering_rule) {
  // The seed is fixed so that a failing round comes back when the same build runs again.
  std::mt19937 random(47);
  const char* hosts[] = {"local", "a", "b"};
  const char* names[] = {"api", "Api", "web", "", "Zeta", "ämber"};
  // NaN is not less than, greater than or equal to any number, so a sort that compared ranks would
  // lose its order on it.
  const std::optional<double> ranks[] = {std::nullopt, 1.0, 500.0, std::numeric_limits<double>::quiet_NaN(), -3.0};
  for (int round = 0; round < 200; ++round) {
    std::vector<ProjectListItem> items;
    const int count = static_cast<int>(random() % 12);
    for (int i = 0; i < count; ++i) {
      const bool general = random() % 4 == 0;
      std::optional<Instant> activity;
      // Two activities fall in each of two slots.
      if (random() % 3 != 0) activity = Instant::fromMillisecondsSinceEpoch((random() % 4) * 170000, true);
      // The divisors 6, 3 and 5 are the lengths of the arrays above and must change with them, or
      // a new value is never picked. Generals share one path, while the other paths carry the
      // item's number.
      items.push_back(item(std::to_string(i), names[random() % 6], hosts[random() % 3],
                           general ? "/h/VessaLink/General" : "/p" + std::to_string(i), ranks[random() % 5],
                           activity));
    }
    const auto sorted = sortProjects(items);
    // The loop looks only at what is in the sorted list, so an item lost in sorting would go
    // unnoticed without this. It stops the test, because the places mean little after that.
    ASSERT_EQ(sorted.size(), items.size());
    // This is -1 when every item is pinned or the list is empty, which is why the check below
    // allows a negative value.
    const int firstUnpinned = firstUnpinnedIndex(sorted);
    for (std::size_t i = 0; i < sorted.size(); ++i) {
      const bool pinned = sorted[i].config.pinRank.has_value();
      // Every pinned item (NaN too) stands before the first unpinned one.
      EXPECT_EQ(pinned, firstUnpinned < 0 || static_cast<int>(i) < firstUnpinned) << round;
      // Neighbours are enough, because the rules carry over from one pair to the next. The round
      // and place in the message lead back to the list that failed.
      if (i > 0) EXPECT_TRUE(mayPrecede(sorted[i - 1], sorted[i])) << "round " << round << ", place " << i;
    }
  }
}

TEST(FirstUnpinnedIndex, is_minus_one_without_an_unpinned_item) {
  EXPECT_EQ(firstUnpinnedIndex({}), -1);
  const std::vector<ProjectListItem> pinned = {item("a", "a", "h", "/a", 1.0), item("b", "b", "h", "/b", 2.0)};
  EXPECT_EQ(firstUnpinnedIndex(pinned), -1);
  const std::vector<ProjectListItem> mixed = {item("a", "a", "h", "/a", 1.0), item("b", "b", "h", "/b")};
  EXPECT_EQ(firstUnpinnedIndex(mixed), 1);
}

TEST(NextPinRank, halves_the_smallest_positive_rank_or_starts_at_1000) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // Half of the smallest positive rank stays below every positive rank in use: 100 gives 50. Zero,
  // negative and NaN ranks are passed over, and when nothing is left the result is 1000. With NaN
  // and 8 the 8 still counts, giving 4.
  const std::pair<std::vector<double>, double> cases[] = {
      {{400, 100}, 50}, {{0, -5}, 1000}, {{}, 1000}, {{nan, 8}, 4}, {{nan}, 1000},
  };
  for (const auto& [ranks, expected] : cases) EXPECT_EQ(nextPinRank(std::span<const double>(ranks)), expected);
}

TEST(NameSharedAcrossHosts, reports_names_used_on_more_than_one_host) {
  // Names are compared without outer spaces and without case, so "Api" and "api " match. "dup" is
  // used twice but on one host, and the blank names are on two hosts but name nothing, so neither
  // is reported.
  const std::vector<ProjectConfig> projects = {
      {"1", "Api", "local", "/a", std::nullopt, std::nullopt},
      {"2", "api ", "host-b", "/b", std::nullopt, std::nullopt},
      {"3", "Web", "local", "/w", std::nullopt, std::nullopt},
      {"4", "Web", "install-1", "/w2", std::nullopt, std::nullopt},
      {"5", "dup", "host-b", "/d", std::nullopt, std::nullopt},
      {"6", "dup", "host-b", "/d2", std::nullopt, std::nullopt},
      {"7", " ", "local", "/e", std::nullopt, std::nullopt},
      {"8", "", "host-b", "/e2", std::nullopt, std::nullopt},
  };
  // This computer under its installation id is still "local".
  EXPECT_EQ(projectIdsWithNameSharedAcrossHosts(projects, std::string("install-1")),
            (std::set<std::string>{"1", "2"}));
  // Without the id the two computers' names look like two hosts.
  EXPECT_EQ(projectIdsWithNameSharedAcrossHosts(projects, std::nullopt), (std::set<std::string>{"1", "2", "3", "4"}));
}

TEST(IsGeneralProjectPath, recognises_both_directory_forms_case_sensitively) {
  // The two directory forms must match whole segments and exact case; a mix such as
  // "VessaLink/general" is neither. Outer spaces and trailing slashes are ignored. A slash must
  // stand before the first segment, and a folder below General is not General itself.
  const std::pair<const char*, bool> cases[] = {
      {"/home/u/VessaLink/General", true},
      {"/home/u/VessaLink/General/", true},
      {" /home/u/VessaLink/General// ", true},
      {"/home/u/.vessalink/general", true},
      {"/home/u/vessalink/general", false},
      {"/home/u/VessaLink/general", false},
      {"/VessaLink/General", true},
      {"VessaLink/General", false},
      {"/home/u/VessaLink/General/sub", false},
      {"", false},
  };
  for (const auto& [path, general] : cases) EXPECT_EQ(isGeneralProjectPath(path), general) << path;
}

TEST(PathIsWithin, holds_the_root_and_what_lies_below_it) {
  // Containment goes by whole segments: "/work/apple" begins with the same letters as "/work/app"
  // but lies outside it. The root "/" holds absolute paths only, so "relative" is not within it.
  const std::tuple<const char*, const char*, bool> cases[] = {
      {"/work/app", "/work/app", true},   {"/work/app/src", "/work/app", true}, {"/work/apple", "/work/app", false},
      {"/anything", "/", true},           {"/", "/", true},                     {"relative", "/", false},
      {"/work", "/work/app", false},      {"/work/app/", "/work/app", true},    {"/work/App", "/work/app", false},
  };
  for (const auto& [path, root, within] : cases) EXPECT_EQ(pathIsWithin(path, root), within) << path << " " << root;
}

TEST(ProjectOwnsPath, leaves_nested_projects_their_own_directories) {
  // Seen from "/w/a" on host "h", only inner, deep and twin are nested. The project itself, the
  // one on host "g" and "/w/ab", which merely begins alike, are left out. Inner and twin share a
  // path, which is listed once.
  const std::vector<ProjectConfig> projects = {
      {"outer", "o", "h", "/w/a", std::nullopt, std::nullopt},
      {"inner", "i", "h", "/w/a/b", std::nullopt, std::nullopt},
      {"deep", "d", "h", "/w/a/b/c", std::nullopt, std::nullopt},
      {"twin", "d", "h", "/w/a/b", std::nullopt, std::nullopt},
      {"other-host", "x", "g", "/w/a/x", std::nullopt, std::nullopt},
      {"prefix", "p", "h", "/w/ab", std::nullopt, std::nullopt},
  };
  const auto nested = nestedProjectPaths("h", projects, "/w/a");
  EXPECT_EQ(nested, (std::vector<std::string>{"/w/a/b", "/w/a/b/c"}));
  EXPECT_TRUE(projectOwnsPath("/w/a/src", "/w/a", nested));
  // "/w/a/x" is a project only on the other host, so here it still belongs to "/w/a".
  EXPECT_TRUE(projectOwnsPath("/w/a/x", "/w/a", nested));
  EXPECT_FALSE(projectOwnsPath("/w/a/b/src", "/w/a", nested));
  EXPECT_FALSE(projectOwnsPath("/w/ab", "/w/a", nested));
  // The nested list must be made for the project that is asked about: for "/w/a/b" it leaves that
  // path out, so the project owns its own files.
  EXPECT_TRUE(projectOwnsPath("/w/a/b/src", "/w/a/b", nestedProjectPaths("h", projects, "/w/a/b")));
}

TEST(ProjectPaths, canonical_form_name_and_existence) {
  // Trailing separators go, except where they are the root itself: "/", "C:\" and "c:/" would no
  // longer name it without them. Several slashes alone give an empty text, unlike a single one.
  const std::pair<const char*, const char*> canonical[] = {
      {"  /srv/app//  ", "/srv/app"}, {"/", "/"},   {"C:\\", "C:\\"}, {"c:/", "c:/"},
      {"C:\\work\\", "C:\\work"},     {"///", ""}, {"", ""},
  };
  for (const auto& [input, expected] : canonical) {
    EXPECT_EQ(project_path_utils::projectPathFromInput(input), expected) << input;
  }
  EXPECT_EQ(project_path_utils::projectNameFromPath("/srv/my app/"), "my app");
  EXPECT_EQ(project_path_utils::projectNameFromPath("C:\\work\\site"), "site");
  EXPECT_EQ(project_path_utils::projectNameFromPath(""), "");
  const std::vector<ProjectConfig> projects = {{"1", "a", "h", "/srv/app/", std::nullopt, std::nullopt}};
  // The stored path ends in a slash and the given one starts with a space; both come down to
  // "/srv/app". The host must match as well, as the next check shows.
  EXPECT_TRUE(project_path_utils::projectPathExists(projects, "h", " /srv/app"));
  EXPECT_FALSE(project_path_utils::projectPathExists(projects, "g", "/srv/app"));
}

TEST(GeneralProject, id_is_derived_from_the_host_key_alike_on_every_device) {
  // The ids are written out so that a change in how they are derived fails here. Devices work the
  // id out for themselves, and a new result would give the same host a second General project.
  EXPECT_EQ(generalProjectId("local"), "8a2ef8f3-15bf-5880-94d7-bf6de6144d29");
  EXPECT_EQ(generalProjectId("host-b"), "0263ab97-036f-55ca-a894-7a76fe4de07e");
  EXPECT_NE(generalProjectId("install-1"), generalProjectId("install-2"));
}

TEST(GeneralProject, accepts_only_one_absolute_line_as_the_printed_directory) {
  // Space around the path is trimmed, but a second line before or after it refuses the whole
  // output, so no line is picked out of a greeting. A control sequence inside the path and an
  // unexpanded "~" are refused too.
  const std::pair<const char*, std::optional<std::string>> cases[] = {
      {"/home/u/VessaLink/General", "/home/u/VessaLink/General"},
      {"  /real/u/VessaLink/General\n", "/real/u/VessaLink/General"},
      {"Welcome!\n/home/u/VessaLink/General", std::nullopt},
      {"/home/u/VessaLink/General\nmotd", std::nullopt},
      {"/home/u/Vessa\x1b[0mLink/General", std::nullopt},
      {"~/VessaLink/General", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [output, expected] : cases) EXPECT_EQ(generalProjectPathFromOutput(output), expected) << output;
}

}  // namespace
}  // namespace vessa::project_rules
