#pragma once

// The prompt entry box every agent prompt is typed into: a native text view
// (so input methods compose in it) with the attach, voice and send buttons
// on one row, the pinned-paths row and the attachment strip above it, and
// the context row below. It owns no text: the host passes the buffer, the
// attachment list and the send action. Its decisions are
// agent_composer_model's and composer_focus's; this view draws them and
// feeds them the real keys, pointer and focus.
//
// It never takes the focus by itself and never logs the text.

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/drawingarea.h>
#include <gtkmm/eventbox.h>
#include <gtkmm/scrolledwindow.h>
#include <gtkmm/separator.h>
#include <gtkmm/textbuffer.h>
#include <gtkmm/textview.h>

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "core/providers/listenable.h"
#include "core/providers/provider_container.h"
#include "core/memory/weak_ref.h"
#include "state/composer/agent_composer_model.h"
#include "state/composer/agent_composer_painter.h"
#include "state/composer/composer_focus.h"
#include "state/composer/composer_path_insert.h"
#include "state/composer/vk_target.h"
#include "state/kit/color_transition.h"
#include "theme/app_theme.h"

namespace vessa {
class AppLocalizations;
class ComposerAttachments;
class VoiceInputController;
}  // namespace vessa

namespace vessa::ui {

class UnifiedOverlay;
class VoiceInputButton;

// What the attachment actions (file picker, clipboard) plug in; the chat
// composer wires them. Unset parts do nothing.
struct AgentComposerAttachmentSlots {
  // Shown above the primary row while the list has attachments or
  // `holdsUnattachedPaths` says the text names pasted files that are not.
  Gtk::Widget* strip = nullptr;
  std::function<bool()> holdsUnattachedPaths;
  // The attach button: around it the composer keeps the field engaged
  // (`filePickerOpened` / `filePickerClosed`).
  std::function<void()> attachFile;
  // Control+V or Super+V in the field.
  std::function<void()> pasteClipboard;
  // The field's "Paste image" menu item.
  std::function<void()> pasteImageFromClipboard;
  // Run on every change of the text, before the composer's own listeners.
  std::function<void()> syncAttachments;
};

struct AgentComposerOptions {
  std::string hostId;
  std::optional<std::string> projectPath;
  // The text with its selection; owned by the host.
  Glib::RefPtr<Gtk::TextBuffer> controller;
  // Owned by the host; outlives the composer.
  ComposerAttachments* attachments = nullptr;
  std::optional<std::string> hintText;
  bool busy = false;
  std::function<void()> onSend;
  // The widget names of the field and the send button.
  std::string fieldKey;
  std::string sendButtonKey;
  std::function<void()> onEscape;
  // Given the Esc button (or none), the left part of the context row, or
  // none; the composer shows what it returns.
  std::function<Gtk::Widget*(Gtk::Widget* escButton)> contextBuilder;
  // Every change asks for the focus now; every change of `dismissRequests`
  // gives it up. Both outlive the composer.
  Listenable* focusRequests = nullptr;
  Listenable* dismissRequests = nullptr;
  std::function<void(ComposerEditingLease)> onEditingLease;
  bool allowEmptySend = false;
  std::string previewOwner;
  Gtk::Widget* pinnedPathsRow = nullptr;
  // The pinned-paths row's toggle, placed after the attach button.
  Gtk::Widget* foldersButton = nullptr;
  AgentComposerAttachmentSlots attachmentSlots;
};

class AgentComposer : public Gtk::EventBox, private ComposerFocusField {
 public:
  // `container`, `overlay` and what the options point at outlive the composer.
  AgentComposer(ProviderContainer& container, UnifiedOverlay& overlay, std::shared_ptr<const AppLocalizations> texts,
                std::function<AppTheme()> theme, AgentComposerOptions options);
  ~AgentComposer() override;

  // The host's parameters that change while the composer stays.
  void setBusy(bool busy);
  // Shown while the field is empty.
  void setHintText(std::optional<std::string> hint);
  void setOnSend(std::function<void()> onSend);
  void setAllowEmptySend(bool allow);
  // Another session's text: the composer starts again unengaged.
  void setController(Glib::RefPtr<Gtk::TextBuffer> controller);

  Gtk::TextView& field();
  Gtk::Widget& sendButton();
  Gtk::Widget& attachButton() { return attachButton_; }
  Gtk::Widget* escButton() { return escButton_; }
  Gtk::Widget& newlineButton() { return newlineButton_; }
  Gtk::Widget& contextSection() { return contextSection_; }
  Gtk::Widget& pinnedPathsSlot() { return pinnedSlot_; }
  VoiceInputButton& voiceButton() { return *voiceButton_; }
  const SendButtonFace& sendFace() const { return sendFace_; }
  bool engaged() const { return focus_.engaged(); }
  bool composing() const { return composing_; }

  // The attach action's file picker opened or closed.
  void filePickerOpened();
  void filePickerClosed();
  // Replaces the selection with `text` and leaves the caret after it.
  void insertAtCursor(const std::string& text);
  void insertNewline();

 protected:
  bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override;
  bool on_button_press_event(GdkEventButton* event) override;
  void on_hierarchy_changed(Gtk::Widget* previous) override;

 private:
  class Field;
  class SendButton;

  // ComposerFocusField
  bool hasFocus() const override;
  void setEngaged(bool engaged) override;
  void requestFocus() override;
  void dropFocus() override;
  void afterNextFrame(std::function<void()> step) override;

  void buildLayout(Gtk::Widget* escButton);
  Gtk::Button& makeIconButton(Gtk::Button& button, KitIcon icon, const std::string& tooltip);
  void watchController();
  void controllerChanged();
  void attachmentsChanged();
  void focusChanged();
  void preeditChanged(bool composing);
  void refresh();
  void refreshLayout();
  void notifyEditingLease();
  std::string text() const;
  bool bufferHasText() const;
  void scrollFieldToEnd();
  void applyVoiceTranscript(const std::string& text);
  void pathInserted(const std::string& path, bool isDir);
  void handleSend();
  // The field's keys; true when handled.
  bool fieldKeyPress(GdkEventKey* event);
  // Every key of the window, before any widget: the dictation chord.
  bool windowKey(GdkEventKey* event);
  bool focusInside() const;
  void watchWindow();
  void updateFieldHeight();
  ComposerSendGate sendGate() const;

  ProviderContainer& container_;
  std::shared_ptr<const AppLocalizations> texts_;
  std::function<AppTheme()> theme_;
  AgentComposerOptions options_;
  ComposerFocus focus_{*this};
  VoiceChord chord_;
  std::set<guint16> keysDown_;
  bool hasText_ = false;
  bool composing_ = false;
  bool stackedFilePresented_ = false;
  ComposerLayout layout_;
  ComposerBubbleTransition bubble_;
  guint bubbleTick_ = 0;
  SendButtonFace sendFace_;
  std::shared_ptr<VoiceInputController> voiceController_;
  std::shared_ptr<const ComposerPathInsertAction> pathInsert_;
  std::shared_ptr<const VkTarget> vkTarget_;

  Gtk::Box column_{Gtk::ORIENTATION_VERTICAL};
  Gtk::Box pinnedSlot_;
  Gtk::Box stripSlot_;
  Gtk::Box primaryRow_{Gtk::ORIENTATION_HORIZONTAL};
  Gtk::Button attachButton_;
  Gtk::ScrolledWindow fieldScroll_;
  Field* field_ = nullptr;
  Gtk::Box voiceSlot_;
  VoiceInputButton* voiceButton_ = nullptr;
  SendButton* sendButton_ = nullptr;
  Gtk::Box contextSection_{Gtk::ORIENTATION_VERTICAL};
  Gtk::Separator divider_{Gtk::ORIENTATION_HORIZONTAL};
  Gtk::Box contextRow_{Gtk::ORIENTATION_HORIZONTAL};
  Gtk::Button* escButton_ = nullptr;
  Gtk::Button newlineButton_;

  sigc::connection bufferChanged_;
  sigc::connection windowKeyPress_;
  sigc::connection windowKeyRelease_;
  sigc::connection windowResized_;
  ListenerRegistration attachmentsListener_;
  ListenerRegistration focusRequestsListener_;
  ListenerRegistration dismissRequestsListener_;
  ProviderSubscription fileDockSubscription_;
  ProviderSubscription keyboardSubscription_;
  WeakRefFactory<AgentComposer> weak_{this};
};

}  // namespace vessa::ui
