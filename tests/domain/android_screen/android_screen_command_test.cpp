#include "domain/android_screen/android_screen_command.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "core/text/json.h"

namespace vessa {
namespace {

struct CommandCase {
  const char* name;
  std::string message;
  bool accepted;
};

TEST(AndroidScreenCommand, accepts_only_commands_with_every_value_in_range) {
  const std::string longest(4096, 'a');
  const std::string tooLong(4097, 'a');
  // Units, not bytes or characters: each emoji is two.
  std::string emoji32;
  for (int i = 0; i < 16; ++i) emoji32 += "\xF0\x9F\x98\x80";
  const std::vector<CommandCase> cases = {
      {"tap at the right edge", R"({"op":"input","kind":"click","x":1.0,"y":0})", true},
      {"double tap", R"({"op":"input","kind":"click","x":0.5,"y":0.5,"n":2})", true},
      {"null count", R"({"op":"input","kind":"up","x":0.5,"y":0.5,"n":null})", true},
      {"every kind of touch", R"({"op":"input","kind":"rup","x":0,"y":1})", true},
      {"just past the edge", R"({"op":"input","kind":"click","x":1.0001,"y":0})", false},
      {"triple tap", R"({"op":"input","kind":"click","x":0.5,"y":0.5,"n":3})", false},
      {"unknown touch", R"({"op":"input","kind":"tap","x":0.5,"y":0.5})", false},
      {"coordinate as text", R"({"op":"input","kind":"click","x":"0.5","y":0.5})", false},
      {"no coordinate", R"({"op":"input","kind":"click","x":0.5})", false},
      {"scroll far left", R"({"op":"scroll","x":0.2,"y":0.3,"dx":-10000,"dy":10000,"finish":true})", true},
      {"scroll without finish", R"({"op":"scroll","x":0.2,"y":0.3,"dx":4,"dy":-2})", true},
      {"scroll too far", R"({"op":"scroll","x":0.2,"y":0.3,"dx":-10000.5,"dy":0})", false},
      {"finish as a number", R"({"op":"scroll","x":0.2,"y":0.3,"dx":0,"dy":0,"finish":1})", false},
      {"longest text", (R"({"op":"text","s":")" + longest + R"("})"), true},
      {"text one unit too long", (R"({"op":"text","s":")" + tooLong + R"("})"), false},
      {"empty text", R"({"op":"text","s":""})", false},
      {"four modifiers", R"({"op":"key","k":"a","mods":["ctrl","alt","shift","cmd"]})", true},
      {"key of 32 units", (R"({"op":"key","k":")" + emoji32 + R"("})"), true},
      {"key of 33 units", (R"({"op":"key","k":")" + emoji32 + R"(a"})"), false},
      {"five modifiers", R"({"op":"key","k":"a","mods":["ctrl","alt","shift","cmd","ctrl"]})", false},
      {"meta modifier", R"({"op":"key","k":"a","mods":["meta"]})", false},
      {"modifiers as text", R"({"op":"key","k":"a","mods":"ctrl"})", false},
      {"back", R"({"op":"global","action":"back"})", true},
      {"recents", R"({"op":"global","action":"recents"})", true},
      {"power", R"({"op":"global","action":"power"})", false},
      {"ping is no command", R"({"op":"ping"})", false},
      {"no op", R"({"kind":"click","x":0,"y":0})", false},
      {"not an object", R"(["input"])", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(isAndroidScreenCommand(parseJson(c.message)), c.accepted) << c.message;
  }
}

TEST(AndroidScreenCommand, a_coordinate_that_is_not_finite_is_refused) {
  Json command = parseJson(R"({"op":"input","kind":"move","x":0.5,"y":0.5})");
  command["x"] = std::numeric_limits<double>::quiet_NaN();
  EXPECT_FALSE(isAndroidScreenCommand(command));
  command["x"] = std::numeric_limits<double>::infinity();
  EXPECT_FALSE(isAndroidScreenCommand(command));
}

}  // namespace
}  // namespace vessa
