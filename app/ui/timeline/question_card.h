#pragma once

#include <gtkmm/box.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/provider_container.h"
#include "domain/chat/chat_models.h"
#include "domain/discovery/agent_session_ref.h"
#include "domain/observation/agent_prompt_detect.h"
#include "theme/app_theme.h"

namespace vessa::ui {

struct QuestionCardInputs {
  std::vector<QuestionItem> questions;
  // The call's status is running.
  bool running = false;
  std::string hostId;
  // The chat's own session; without it the card only lists the questions.
  std::optional<AgentSessionRef> session;
  std::string blockId;
  // Told after an answer reached the agent.
  std::function<void(const AgentPromptMenu&)> onUserAnswer;
};

// The body of a question tool call: the agent's live menu to answer while it
// waits on it, else the questions with their chosen answers.
class QuestionCard : public Gtk::Box {
 public:
  QuestionCard(ProviderContainer& container, QuestionCardInputs inputs, std::function<AppTheme()> theme);
  ~QuestionCard() override;

 private:
  ProviderContainer& container_;
  QuestionCardInputs inputs_;
  std::function<AppTheme()> theme_;
};

}  // namespace vessa::ui
