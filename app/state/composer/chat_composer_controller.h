#pragma once

// An open session's composer without its views: the session's draft kept
// and restored, the hint, the completion word under the caret, quotes and
// focus asked for elsewhere, the takeover question, and a finished prompt
// handed to the outbox or, while the agent shows a menu, typed in as the
// menu's answer. Main loop only.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/providers/listenable.h"
#include "core/providers/provider_container.h"
#include "core/async/stream.h"
#include "core/async/task.h"
#include "core/memory/weak_ref.h"
#include "domain/composer/composer_completion.h"
#include "domain/discovery/agent_session_ref.h"
#include "domain/observation/agent_prompt_detect.h"
#include "domain/observation/agent_status_line.h"
#include "state/composer/chat_composer_model.h"
#include "state/composer/attachments/composer_attachments.h"

namespace vessa {

class AppLocalizations;
class ComposerDraftStore;
enum class SnackBarKind;

struct ChatComposerInputs {
  std::string hostId;
  // Goes to the draft store with every edit.
  std::optional<std::string> projectId;
  AgentSessionRef session;
  // Needed for completion and for the project's sessions a delivery reads.
  std::optional<std::string> projectPath;
  bool sessionInTmux = false;
  AgentRuntimeStatus status = AgentRuntimeStatus::checking;
  // A delivery resumed the agent inside a managed tmux session.
  std::function<void()> onBridged;
};

// The input field as the composer reads and rewrites it. Offsets count
// UTF-16 code units; a negative one is no valid selection.
class ComposerTextField {
 public:
  virtual ~ComposerTextField() = default;
  virtual std::string text() const = 0;
  virtual std::ptrdiff_t selectionStart() const = 0;
  virtual std::ptrdiff_t selectionEnd() const = 0;
  // The caret collapsed at `caret`.
  virtual void setText(const std::string& text, std::size_t caret) = 0;
};

struct ChatComposerHooks {
  // Runs a step once the next frame is drawn.
  std::function<void(std::function<void()>)> afterFrame;
  // The hint, the busy flag or the completion word changed.
  std::function<void()> changed;
  // The input is to take focus now.
  std::function<void()> focusRequested;
  // The takeover dialog: true when the user agreed, none when dismissed.
  std::function<Task<std::optional<bool>>(std::vector<long long> pids)> confirmBridge;
};

class ChatComposerController {
 public:
  ChatComposerController(ProviderContainer& container, std::shared_ptr<const AppLocalizations> texts,
                         ChatComposerInputs inputs, ComposerTextField& field, ChatComposerHooks hooks);
  // Flushes the draft and ends its editing lease.
  ~ChatComposerController();
  ChatComposerController(const ChatComposerController&) = delete;
  ChatComposerController& operator=(const ChatComposerController&) = delete;

  // Another session id closes the old draft, empties the input and restores
  // the new session's draft; every call binds the send context again.
  void setInputs(ChatComposerInputs inputs);
  const ChatComposerInputs& inputs() const { return inputs_; }
  const ChatComposerKeys& keys() const { return keys_; }

  ComposerAttachments& attachments() { return attachments_; }
  // A menu answer is being delivered.
  bool busy() const { return busy_; }
  const ActiveToken& activeToken() const { return token_; }
  std::string hint() const;
  std::optional<AgentPromptMenu> currentMenu() const;
  // The input's text with the uploaded attachments' paths after it.
  std::string composedText() const;

  // The view reports every change of the field's text or selection.
  void textChanged();
  void send(bool bridgeConfirmed = false);
  // tmux key names, typed into the agent's pane.
  void sendKeys(std::vector<std::string> keys);
  // Replaces the completion word under the caret.
  void applyCompletion(const std::string& insert);
  void applyQuote(const std::string& block);
  void updateEditingLease(bool composing, bool hasFocus);

 private:
  std::function<bool()> mountedTest() const;
  void afterFrame(std::function<void()> step);
  void bindSendContext();
  void restoreDraft();
  void applyRestoredText(const std::string& key, const std::string& text, std::uint64_t edits);
  void applySplit(const std::string& text);
  void onRemoteDraftChanged(const std::string& key);
  void scheduleDraft();
  void clearComposed();
  void listenToSession();
  void onAttempts();
  Task<void> askBridge(std::string attemptId);
  Task<void> answerMenu(std::string text, AgentPromptMenu menu);
  Task<void> injectKeys(std::vector<std::string> keys);
  void notice(SnackBarKind kind, std::string text);

  ProviderContainer& container_;
  std::shared_ptr<const AppLocalizations> texts_;
  ChatComposerInputs inputs_;
  ChatComposerKeys keys_;
  ComposerTextField& field_;
  ChatComposerHooks hooks_;
  ComposerAttachments attachments_;
  std::shared_ptr<ComposerDraftStore> drafts_;
  std::string lastText_;
  bool applying_ = false;
  // Counts the user's edits and sends, so a late restore can tell it came after them.
  std::uint64_t userEdits_ = 0;
  bool busy_ = false;
  ActiveToken token_;
  std::set<std::string> bridgeQuestions_;
  std::int64_t lastFocusRequest_ = 0;
  std::int64_t lastQuoteTick_ = 0;
  std::vector<ProviderSubscription> sessionSubscriptions_;
  ProviderSubscription bridgedSub_, outboxSub_, focusSub_, quoteSub_;
  StreamSubscription remoteSub_;
  ListenerRegistration attachmentsSub_;
  WeakRefFactory<ChatComposerController> weak_{this};
};

}  // namespace vessa
