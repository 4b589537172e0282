#pragma once

// What the prompt input field decides, without GTK: whether a prompt may be
// sent, what the send button says, what a key does, the dictation chord,
// and which rows the box shows.

#include <optional>
#include <string>
#include <string_view>

#include "core/providers/providers.h"
#include "domain/settings/device_prefs_enums.h"

namespace vessa {

class AppLocalizations;

// The text has content after trimming white space.
bool hasComposerText(std::string_view text);

struct ComposerSendGate {
  bool hasSendAction = false;
  // An attachment is uploading or failed and was not removed.
  bool attachmentsPending = false;
  bool hasAttachments = false;
  bool hasText = false;
  bool allowEmptySend = false;
};

bool canSendNow(const ComposerSendGate& gate);

struct SendButtonFace {
  bool enabled = false;
  // Primary colour: enabled, or busy (drawn active but deaf to taps).
  bool looksActive = false;
  bool reactsToTaps = false;
  std::string tooltip;
  bool operator==(const SendButtonFace&) const = default;
};

SendButtonFace sendButtonFace(const ComposerSendGate& gate, bool busy, const AppLocalizations& texts);

// The modifiers held once the event has happened: a Control press holds
// Control, its release no longer does.
struct ComposerModifiers {
  bool control = false;
  bool meta = false;
  bool alt = false;
  bool shift = false;
};

enum class ComposerKey { enter, v, control, meta, other };
enum class ComposerKeyPhase { down, repeat, up };

struct ComposerKeyEvent {
  ComposerKey key = ComposerKey::other;
  ComposerKeyPhase phase = ComposerKeyPhase::down;
  ComposerModifiers held;
};

struct ComposerKeyState {
  bool fieldFocused = false;
  // The input method has a non-empty composing range.
  bool composing = false;
  bool canSend = false;
  bool engaged = false;
};

enum class ComposerKeyAction {
  // Not handled: it goes on to the views around the composer.
  passOn,
  // Not handled by the composer: the input method composing takes it.
  inputMethod,
  // Not a key the composer binds: the field types or edits with it.
  field,
  send,
  newline,
  paste,
};

// Plain Enter never sends: Control+Enter does, on every platform. Releases
// go to the field (its input method hears them); a press the window system
// repeats is decided as a press.
ComposerKeyAction composerKeyAction(const ComposerKeyEvent& event, const ComposerKeyState& state);

// Control and Meta pressed together and released with no other key in
// between toggle dictation, on the release.
class VoiceChord {
 public:
  struct Result {
    bool consumed = false;
    bool toggle = false;
    bool operator==(const Result&) const = default;
  };
  Result handle(const ComposerKeyEvent& event);
  bool armed() const { return armed_; }

 private:
  bool armed_ = false;
  bool broken_ = false;
};

struct ComposerLayoutInputs {
  bool fieldFocused = false;
  double windowWidth = 0;
  double windowHeight = 0;
  // The file dock shows a file in its stacked geometry.
  bool stackedFilePresented = false;
};

struct ComposerLayout {
  bool compact = false;
  bool showPinnedPaths = true;
  bool showContextRow = true;
  double cornerRadius = 20;
  bool operator==(const ComposerLayout&) const = default;
};

ComposerLayout composerLayout(const ComposerLayoutInputs& inputs);

// The system keyboard stays down while the app's own keyboard types into
// the current tab's terminal.
bool composerKeyboardHidden(bool hasCurrentTab, InputAssistMode inputAssist, std::optional<DetailViewMode> tabView);
// The same for the current tab and the device preferences.
std::shared_ptr<const bool> buildComposerKeyboardHidden(Ref ref);
extern const Provider<const bool> composerKeyboardHiddenProvider;

struct ComposerEditingLease {
  bool composing = false;
  bool hasFocus = false;
  bool operator==(const ComposerEditingLease&) const = default;
};

}  // namespace vessa
