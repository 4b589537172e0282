#include "domain/composer/menu_answer.h"

namespace vessa {

std::optional<std::vector<std::string>> menuAnswerKeys(const AgentPromptMenu& menu) {
  for (std::size_t i = 0; i < menu.options.size(); ++i) {
    if (promptOptionRole(menu.options[i].label) == AgentPromptOptionRole::typeText) {
      return keysToSelect(menu.selectedIndex(), i);
    }
  }
  return std::nullopt;
}

}  // namespace vessa
