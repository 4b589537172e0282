/*
 * Hand-built JSON replies go through vdReadDisplaysReply to fix which input throws, which is
 * skipped and which falls back to a default. The application records it yields are then built
 * directly, to pin down equality, hashing, the looser vdSameApplications comparison, removal of
 * one window and the flattened window list. The small builders below supply well-formed values, so
 * a case differs from them only in the member it is about.
 */
#include "domain/virtual_display/vd_catalogue.h"

#include <gtest/gtest.h>

#include "core/base/errors.h"

namespace vessa {
namespace {

// Puts both lists into the message. Cases about an absent list or other top-level members
// therefore write their Json out by hand.
Json reply(Json displays, Json applications = Json::array()) {
  return Json{{"op", "displays"}, {"displays", std::move(displays)}, {"applications", std::move(applications)}};
}

// Carries the id and both pixel sizes. Two of the bad cases below leave out the id or the width to
// make the reader throw.
Json display(int id, bool primary = false) {
  return Json{{"id", id}, {"pixelWidth", 1920}, {"pixelHeight", 1080}, {"isPrimary", primary}};
}

// Uses the bundle id as the name as well, and keeps windowCount equal to the number of windows, so
// an expected list built here also checks a recount.
VdApplication app(std::string bundleId, std::vector<VdWindow> windows) {
  VdApplication application;
  application.bundleId = bundleId;
  application.name = bundleId;
  // The size has to be read before the next statement moves the windows out of the parameter.
  application.windowCount = static_cast<std::int64_t>(windows.size());
  application.windows = std::move(windows);
  return application;
}

// The title is empty by default, which matters to flattenDisplayWindows: windows without a title
// are not merged with each other.
VdWindow window(std::int64_t id, std::string title = "", bool onScreen = true, std::int64_t w = 800) {
  return VdWindow{id, std::move(title), onScreen, w, 600};
}

// The dividing line is the kind of entry. An object with a missing or mistyped member throws
// FormatError, even when a good display stands beside it, while a number, string or null in the
// list is passed over. An absent list is accepted, but a displays member of another type is not.
TEST(VdDisplaysReply, bad_entries_spoil_the_whole_reply_and_non_objects_are_skipped) {
  struct Case {
    const char* name;
    Json reply;
    bool valid;
  };
  const Case cases[] = {
      {"a display without pixelWidth", reply(Json::array({display(1), Json{{"id", 2}, {"pixelHeight", 1080}}})), false},
      {"a display without an id", reply(Json::array({Json{{"pixelWidth", 10}, {"pixelHeight", 10}}})), false},
      {"a text where a size belongs",
       reply(Json::array({Json{{"id", 1}, {"pixelWidth", "1920"}, {"pixelHeight", 1080}}})), false},
      {"a window title that is a number",
       reply(Json::array(), Json::array({Json{{"bundleId", "a"}, {"windows", Json::array({Json{{"id", 3}, {"title", 4}}})}}})),
       false},
      {"displays that are not a list", reply(Json("two")), false},
      {"a number among the displays", reply(Json::array({7, display(1), "x", nullptr})), true},
      {"no lists at all", Json{{"op", "displays"}}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.valid) {
      EXPECT_NO_THROW(vdReadDisplaysReply(c.reply));
    } else {
      EXPECT_THROW(vdReadDisplaysReply(c.reply), FormatError);
    }
  }
  // Not throwing does not prove that the good entry was kept, so this looks at the result: of 7,
  // display 1 and "x", just display 1 remains.
  const auto skipped = vdReadDisplaysReply(reply(Json::array({7, display(1), "x"})));
  ASSERT_EQ(skipped.state.displays.size(), 1u);
  EXPECT_EQ(skipped.state.displays[0].id, 1);
}

// One message covers several lenient readings at once: fractional numbers, absent names and flags,
// a window with id 0, an empty application and the capability list.
TEST(VdDisplaysReply, absent_members_take_their_defaults_and_numbers_their_integer_part) {
  const Json message{
      {"op", "displays"},
      {"displays", Json::array({Json{{"id", 4.9}, {"pixelWidth", 2560.5}, {"pixelHeight", 1440}}})},
      {"applications",
       Json::array({Json{{"bundleId", "org.editor"},
                         {"windows", Json::array({Json{{"id", 0}, {"title", "ghost"}}, Json{{"id", 5}},
                                                  Json{{"id", 7}, {"onScreen", false}}, "not a window"})}},
                    Json::object()})},
      {"capabilities", Json::array({"audio", "wake"})},
      {"locked", true}};
  const auto reading = vdReadDisplaysReply(message);
  // The id 4.9 becomes 4 and the width 2560.5 becomes 2560, cut rather than rounded up. The absent
  // name, scale and flags read as "Display", 1.0 and false.
  EXPECT_EQ(reading.state.displays.at(0), (VdDisplay{4, "Display", 2560, 1440, 1.0, false, false}));
  EXPECT_TRUE(reading.state.canWake);
  EXPECT_TRUE(reading.state.locked);
  EXPECT_FALSE(reading.state.primaryOnly);
  ASSERT_EQ(reading.applications.size(), 2u) << "the probe keeps applications without a bundle id";
  const auto& windows = reading.applications[0].windows;
  // Four entries leave two windows: the one with id 0 is dropped although it has a title, and the
  // string is no object.
  ASSERT_EQ(windows.size(), 2u);
  EXPECT_EQ(windows[0], (VdWindow{5, "", true, 0, 0})) << "a window without onScreen is on screen";
  EXPECT_EQ(windows[1].id, 7);
  EXPECT_FALSE(windows[1].onScreen);
  EXPECT_EQ(reading.applications[1], VdApplication{});
  // A capabilities member that is a bare string gives no wake ability, yet it does not throw as a
  // non-list displays member does.
  EXPECT_FALSE(vdReadDisplaysReply(Json{{"op", "displays"}, {"capabilities", "wake"}}).state.canWake);
}

// Equality takes in nested windows, the path and the scale, so a change to one of these makes two
// records unequal. vdSameApplications below is deliberately looser.
TEST(VdApplications, records_that_differ_in_any_field_differ_in_equality) {
  const VdApplication base = app("org.editor", {window(5, "Notes")});
  VdApplication otherTitle = base;
  otherTitle.windows[0].title = "Draft";
  VdApplication otherPath = base;
  otherPath.path = "/Applications/Editor.app";
  EXPECT_NE(base, otherTitle);
  EXPECT_NE(base, otherPath);
  EXPECT_EQ(base.hash(), app("org.editor", {window(5, "Notes")}).hash());
  // Unequal records may share a hash in general. This pair must not, so a hash that left out
  // window titles would fail here.
  EXPECT_NE(base.hash(), otherTitle.hash());
  VdDisplay scaled{1, "Display", 10, 10, 2.0, false, false};
  VdDisplay unscaled = scaled;
  unscaled.scale = 1.0;
  EXPECT_NE(scaled, unscaled);
}

// The width and the window count may change without the list counting as new, even when a count of
// 4 disagrees with the single window listed. Application names and the order of applications do
// count, besides what the test's name lists.
TEST(VdApplications, only_ids_titles_and_visibility_make_a_new_window_list) {
  const std::vector<VdApplication> present{app("org.editor", {window(5, "Notes", true, 800)}), app("org.term", {window(9)})};
  struct Case {
    const char* name;
    std::function<void(std::vector<VdApplication>&)> change;
    bool same;
  };
  const Case cases[] = {
      {"a window's width", [](auto& list) { list[0].windows[0].w = 1024; }, true},
      {"the window count", [](auto& list) { list[0].windowCount = 4; }, true},
      {"a window's title", [](auto& list) { list[0].windows[0].title = "Draft"; }, false},
      {"a window leaves the screen", [](auto& list) { list[0].windows[0].onScreen = false; }, false},
      {"a window's id", [](auto& list) { list[1].windows[0].id = 10; }, false},
      {"an application's name", [](auto& list) { list[1].name = "Terminal"; }, false},
      {"a new window", [](auto& list) { list[1].windows.push_back(window(11)); }, false},
      {"the order of applications", [](auto& list) { std::swap(list[0], list[1]); }, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each change works on a fresh copy, so one case cannot leak into the next.
    auto next = present;
    c.change(next);
    EXPECT_EQ(vdSameApplications(present, next), c.same);
  }
}

TEST(VdApplications, forgetting_a_window_recounts_its_application_and_drops_an_emptied_one) {
  const std::vector<VdApplication> list{app("org.editor", {window(5), window(6)}), app("org.term", {window(9)})};
  const auto withoutSix = vdWithoutWindow(list, 6);
  ASSERT_EQ(withoutSix.size(), 2u);
  EXPECT_EQ(withoutSix[0].windows, std::vector<VdWindow>{window(5)});
  EXPECT_EQ(withoutSix[0].windowCount, 1);
  // The application that did not hold window 6 comes back equal in every compared field.
  EXPECT_EQ(withoutSix[1], list[1]);
  const auto withoutNine = vdWithoutWindow(list, 9);
  EXPECT_EQ(withoutNine, std::vector<VdApplication>{list[0]}) << "an application's last window takes it along";
  // An id that no application holds leaves the list as it was, without an error.
  EXPECT_EQ(vdWithoutWindow(list, 42), list);
}

// Window 1 is off screen, so window 2 with the same title takes over its place at the front.
// Window 5 is on screen too but comes later and is left out. Windows 3 and 4 both have empty
// titles and stay separate.
TEST(FlattenDisplayWindows, windows_titled_alike_show_once_with_the_on_screen_one_in_the_first_place) {
  const VdApplication editor = app("org.editor", {window(1, "Notes", false), window(2, "Notes", true), window(3),
                                                  window(4), window(5, "Notes", true)});
  const VdApplication other = app("org.other", {window(6, "Notes", false)});
  const auto entries = flattenDisplayWindows({editor, other});
  std::vector<std::pair<std::string, std::int64_t>> seen;
  for (const auto& entry : entries) seen.emplace_back(entry.app.bundleId, entry.window.id);
  const std::vector<std::pair<std::string, std::int64_t>> expected{
      {"org.editor", 2}, {"org.editor", 3}, {"org.editor", 4}, {"org.other", 6}};
  EXPECT_EQ(seen, expected) << "a later on-screen twin does not displace one already on screen, "
                               "and titles merge only within an application";
}

}  // namespace
}  // namespace vessa
