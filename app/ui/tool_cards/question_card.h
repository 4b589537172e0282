#pragma once

#include <gtkmm/box.h>
#include <gtkmm/label.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/providers/provider_container.h"
#include "core/memory/weak_ref.h"
#include "domain/chat/chat_models.h"
#include "domain/discovery/agent_session_ref.h"
#include "domain/observation/agent_prompt_detect.h"
#include "l10n/l10n_context.h"
#include "theme/app_theme.h"
#include "ui/chat_bubbles/attachment_tiles.h"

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

// One option of the agent's live menu: the user taps it (or focuses it and
// presses Enter) to answer with it. Read out as a button named by its label.
class InteractiveOptionRow : public AttachmentTapTarget {
 public:
  InteractiveOptionRow(const AgentPromptOption& option, std::function<void()> onTap, const AppTheme& theme);
  const AgentPromptOption& option() const { return option_; }

 private:
  AgentPromptOption option_;
};

// The agent's live menu: header and progress, the question, one row per
// option in the menu's order.
class InteractiveQuestion : public Gtk::Box {
 public:
  InteractiveQuestion(const std::vector<QuestionItem>& questions, const AgentPromptMenu& menu,
                      std::function<void(const AgentPromptOption&)> onTap, const AppTheme& theme,
                      const AppLocalizations& l10n);
  // Empty when the card shows no header line.
  std::string headerText() const;
  std::string questionText() const;
  const std::vector<InteractiveOptionRow*>& rows() const { return rows_; }

 private:
  Gtk::Label* header_ = nullptr;
  Gtk::Label* question_ = nullptr;
  std::vector<InteractiveOptionRow*> rows_;
};

// One option of a question as the transcript records it, marked when the
// answer chose it.
class QuestionOptionRow : public Gtk::Box {
 public:
  QuestionOptionRow(const QuestionOption& option, bool chosen, const AppTheme& theme);
  bool chosen() const { return chosen_; }
  const std::string& label() const { return label_; }

 private:
  bool chosen_;
  std::string label_;
};

// The questions read-only, with the chosen answers marked and a waiting
// note under those not answered yet.
class QuestionList : public Gtk::Box {
 public:
  QuestionList(const std::vector<QuestionItem>& questions, const AppTheme& theme, const AppLocalizations& l10n);
  const std::vector<QuestionOptionRow*>& rows() const { return rows_; }
  // The waiting notes shown, one per unanswered question.
  int waitingNotes() const { return waitingNotes_; }

 private:
  std::vector<QuestionOptionRow*> rows_;
  int waitingNotes_ = 0;
};

// The body of a question tool call: the agent's live menu to answer while it
// waits on it, else the questions with their chosen answers.
class QuestionCard : public Gtk::Box {
 public:
  QuestionCard(ProviderContainer& container, QuestionCardInputs inputs, std::function<AppTheme()> theme,
               L10nContext l10n = {});
  ~QuestionCard() override;

  // The form shown now; exactly one of them is set.
  InteractiveQuestion* interactive() { return interactive_; }
  QuestionList* list() { return list_; }

 private:
  void showMenu(std::optional<AgentPromptMenu> menu);
  void answer(const AgentPromptMenu& menu, const AgentPromptOption& option);

  ProviderContainer& container_;
  QuestionCardInputs inputs_;
  std::function<AppTheme()> theme_;
  L10nContext l10n_;
  std::optional<std::string> requestId_;
  std::optional<AgentPromptMenu> shownMenu_;
  bool shownOnce_ = false;
  InteractiveQuestion* interactive_ = nullptr;
  QuestionList* list_ = nullptr;
  ProviderSubscription queue_;
  // Answers still on their way check it before telling the chat.
  WeakRefFactory<QuestionCard> weak_{this};
};

}  // namespace vessa::ui
