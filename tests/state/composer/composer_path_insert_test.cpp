/*
 * Checks how a path turns into text for the composer, and how a slot shared by several owners
 * keeps one current value. An owner is known by its address: its report replaces the value, and
 * its release clears it only while it is still the newest reporter. Listeners hear of changes, and
 * inside a frame a release can be put off until the frame is over.
 */
#include "state/composer/composer_path_insert.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vessa {
namespace {

TEST(ComposerPathInsertTest, a_path_inside_the_project_becomes_an_at_reference) {
  struct Case {
    const char* name;
    std::string path;
    bool isDir;
    std::optional<std::string> project;
    std::string reference;
  };
  const std::optional<std::string> project = "/home/ada/app";
  // A non-blank reference is trimmed, ends in one space and marks folders with a slash. The prefix
  // match ignores letter case and slash style but keeps the spelling of the rest, so README.md
  // stays in capitals. A project under ~ is not matched, so its path stays whole.
  const std::vector<Case> cases = {
      {"a file inside", "/home/ada/app/src/main.cpp", false, project, "@src/main.cpp "},
      {"a folder inside", "/home/ada/app/src", true, project, "@src/ "},
      {"a folder given with its slash", "/home/ada/app/src/", true, project, "@src/ "},
      {"letter case and back slashes", "\\HOME\\ada\\App\\README.md", false, "/home/ada/app/", "@README.md "},
      {"the project itself", "/home/ada/app", true, project, "/home/ada/app/ "},
      {"outside the project", "/etc/hosts", false, project, "/etc/hosts "},
      {"a project under ~", "~/app/x.txt", false, "~/app", "~/app/x.txt "},
      {"no project", " /tmp/x.log ", false, std::nullopt, "/tmp/x.log "},
      {"blank", "  ", true, project, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ComposerPathInsert::reference(c.path, c.isDir, c.project), c.reference);
  }
}

TEST(ComposerPathInsertTest, the_newest_owner_wins_and_only_its_release_clears) {
  ComposerPathInsert slot;
  int told = 0;
  auto registration = slot.addListener([&] { ++told; });
  // Only the two addresses matter as owner keys; the values are equal.
  const int older = 0, newer = 0;
  auto olderAction = std::make_shared<const ComposerPathInsertAction>([](const std::string&, bool) {});
  auto newerAction = std::make_shared<const ComposerPathInsertAction>([](const std::string&, bool) {});

  slot.report(&older, olderAction);
  slot.report(&older, olderAction);
  EXPECT_EQ(told, 1) << "the same action again tells nobody";
  slot.report(&newer, newerAction);
  slot.release(&older);
  EXPECT_EQ(slot.handler(), newerAction) << "a former owner's release does nothing";
  slot.release(&newer);
  EXPECT_EQ(slot.handler(), nullptr) << "cleared although the older composer is still there";
  // Counted: the first report, the newer one and the newest owner's release; the repeat and the
  // former owner's release add nothing.
  EXPECT_EQ(told, 3);
}

TEST(ComposerPathInsertTest, a_release_inside_a_frame_clears_after_it_unless_someone_reported) {
  ComposerContentRect rect;
  const int first = 0, second = 0;
  std::vector<std::function<void()>> afterFrame;
  const AfterFrame later = [&](std::function<void()> step) { afterFrame.push_back(std::move(step)); };

  rect.report(&first, KitRect{0, 0, 400, 300});
  rect.release(&first, later);
  EXPECT_TRUE(rect.value().has_value()) << "nobody is told in the middle of a frame";
  for (auto& step : afterFrame) step();
  EXPECT_FALSE(rect.value().has_value());

  afterFrame.clear();
  rect.report(&first, KitRect{0, 0, 400, 300});
  rect.release(&first, later);
  // Arrives between the release and its delayed step, which must then leave the new value alone.
  rect.report(&second, KitRect{0, 0, 200, 100});
  for (auto& step : afterFrame) step();
  EXPECT_EQ(rect.value(), (KitRect{0, 0, 200, 100}));
}

}  // namespace
}  // namespace vessa
