#pragma once

#include <gtkmm/box.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/provider_container.h"
#include "domain/chat/chat_models.h"
#include "domain/discovery/agent_session_ref.h"
#include "domain/observation/agent_prompt_detect.h"
#include "theme/app_theme.h"

namespace vessa::ui {

struct ToolCardBodyInputs {
  std::shared_ptr<const ToolCallBlock> block;
  // Closes the card the body belongs to.
  std::function<void()> close;
  std::string hostId;
  std::optional<std::string> cacheKey;
  std::optional<AgentSessionRef> session;
  std::function<void(const AgentPromptMenu&)> onUserAnswer;
};

// What an open tool card shows above its header row: the pieces for the
// call's kind (terminal block, diff, to-dos, question, plan, images) and the
// remaining output and summaries.
class ExpandedBody : public Gtk::Box {
 public:
  ExpandedBody(ProviderContainer& container, ToolCardBodyInputs inputs, std::function<AppTheme()> theme);
  ~ExpandedBody() override;

 private:
  ProviderContainer& container_;
  ToolCardBodyInputs inputs_;
  std::function<AppTheme()> theme_;
};

}  // namespace vessa::ui
