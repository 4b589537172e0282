#include "domain/composer/menu_answer.h"

#include <gtest/gtest.h>

namespace vessa {
namespace {

AgentPromptMenu menuOf(std::vector<std::string> labels, std::optional<int> selected) {
  AgentPromptMenu menu;
  menu.question = "Which colour?";
  for (int i = 0; i < static_cast<int>(labels.size()); ++i) {
    menu.options.push_back({i, labels[static_cast<std::size_t>(i)], selected == i, std::nullopt});
  }
  return menu;
}

TEST(MenuAnswerKeys, move_from_the_selected_option_onto_the_free_answer_and_open_it) {
  using Keys = std::vector<std::string>;
  struct Case {
    const char* name;
    AgentPromptMenu menu;
    std::optional<Keys> keys;
  };
  const std::vector<Case> cases = {
      {"below the selected one", menuOf({"Red", "Green", "Blue", "Type something."}, 1), Keys{"Down", "Down", "Enter"}},
      {"above the selected one", menuOf({"Type something", "Red", "Green"}, 2), Keys{"Up", "Up", "Enter"}},
      {"the selected one", menuOf({"Red", "TYPE SOMETHING"}, 1), Keys{"Enter"}},
      {"none marked selected", menuOf({"Red", "Green", "Type something"}, std::nullopt), Keys{"Down", "Down", "Enter"}},
      {"only a chat option", menuOf({"Red", "Chat about this"}, 0), std::nullopt},
      {"no free answer", menuOf({"Yes", "No"}, 0), std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(menuAnswerKeys(c.menu), c.keys);
  }
}

}  // namespace
}  // namespace vessa
