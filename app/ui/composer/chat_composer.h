#pragma once

// An open session's prompt entry under its chat: the completion list over
// the field while a word under the caret completes, the draft conflict hint,
// and the input box. Its decisions are ChatComposerController's; this view
// hands it the buffer, the frames and the dialogs.

#include <gtkmm/box.h>
#include <gtkmm/eventbox.h>
#include <gtkmm/gesturemultipress.h>
#include <gtkmm/textbuffer.h>

#include <functional>
#include <memory>
#include <string>

#include "core/providers/listenable.h"
#include "core/providers/provider_container.h"
#include "core/memory/weak_ref.h"
#include "l10n/l10n_context.h"
#include "state/composer/attachments/composer_attachment_actions.h"
#include "state/composer/chat_composer_controller.h"
#include "theme/app_theme.h"
#include "ui/composer/agent_composer.h"
#include "ui/composer/text_buffer_field.h"

namespace vessa::ui {

class AgentComposer;
class ComposerAttachmentStrip;
class ComposerCompletionOverlay;
class ComposerDraftConflictHint;
class UnifiedOverlay;
class UnifiedOverlayContext;

struct ChatComposerViewOptions {
  // Given the Esc button, the left part of the context row.
  std::function<Gtk::Widget*(Gtk::Widget* escButton)> contextBuilder;
  // The pinned paths row (managed by the composer once given); none without
  // a project.
  std::function<Gtk::Widget*()> pinnedPathsRow;
};

class ChatComposer : public Gtk::EventBox {
 public:
  // `container` and `overlay` outlive the composer.
  ChatComposer(ProviderContainer& container, UnifiedOverlay& overlay, std::function<AppTheme()> theme,
               L10nContext l10n, ChatComposerInputs inputs, ChatComposerViewOptions options = {});
  ~ChatComposer() override;

  // Another session id builds a fresh input box over the new session's draft.
  void setInputs(ChatComposerInputs inputs);

  ChatComposerController& controller() { return *controller_; }
  AgentComposer& input() { return *input_; }
  const Glib::RefPtr<Gtk::TextBuffer>& buffer() const { return buffer_; }
  // The completion list; none while no word under the caret completes.
  ComposerCompletionOverlay* completion() const { return completion_.get(); }
  ComposerDraftConflictHint& conflictHint() { return *conflictHint_; }

 private:
  void buildInput();
  ComposerAttachmentStrip* buildStrip();
  void refresh();
  void showCompletion();

  ProviderContainer& container_;
  UnifiedOverlay& overlay_;
  std::function<AppTheme()> theme_;
  L10nContext l10n_;
  std::shared_ptr<const AppLocalizations> texts_;
  ChatComposerViewOptions options_;
  Glib::RefPtr<Gtk::TextBuffer> buffer_;
  TextBufferField field_;
  ChangeCounter focusRequests_;
  // Never raised here: the composer gives up the focus only when its pane
  // asks.
  ChangeCounter dismissRequests_;
  std::shared_ptr<UnifiedOverlayContext> dialogs_;
  std::unique_ptr<ChatComposerController> controller_;
  std::string sessionId_;

  Gtk::Box column_{Gtk::ORIENTATION_VERTICAL};
  Gtk::Box completionSlot_{Gtk::ORIENTATION_VERTICAL};
  Gtk::Box hintSlot_{Gtk::ORIENTATION_VERTICAL};
  Gtk::Box inputSlot_{Gtk::ORIENTATION_VERTICAL};
  std::unique_ptr<ComposerCompletionOverlay> completion_;
  std::unique_ptr<ComposerDraftConflictHint> conflictHint_;
  std::unique_ptr<AgentComposer> input_;
  Glib::RefPtr<Gtk::GestureMultiPress> pressClaim_;
  sigc::connection textChanged_, caretMoved_;
  WeakRefFactory<ChatComposer> weak_{this};
};

// The attachment strip of an input box typed into `field`: `host` names the
// composer and how it lays out again and waits for a frame, `input` answers
// the box once it exists. Managed; what it refers to outlives the strip.
ComposerAttachmentStrip* buildComposerAttachmentStrip(ProviderContainer& container, ComposerAttachments& attachments,
                                                      std::shared_ptr<const AppLocalizations> texts,
                                                      std::function<AppTheme()> theme, ComposerAttachmentHost host,
                                                      std::function<AgentComposer*()> input, TextBufferField& field,
                                                      ChangeCounter& focusRequests);
// The input box's attachment actions, through `strip`.
AgentComposerAttachmentSlots composerAttachmentSlots(ComposerAttachmentStrip* strip);

}  // namespace vessa::ui
