/*
 * Turns plain values describing the composer into decisions about sending, key presses, layout and
 * keyboard visibility. Most of it is stateless: the same arguments give the same answer. The
 * button's face is built on canSendNow, while composerKeyAction takes canSend ready-made in its
 * state. VoiceChord alone remembers anything between events, so it has to see presses and releases
 * in the order they happen. The provider at the end feeds the current tab and the device
 * preferences into the plain composerKeyboardHidden.
 */
#include "state/composer/agent_composer_model.h"

#include "core/text/text_trim.h"
#include "l10n/gen/app_localizations.h"
#include "state/session_list/detail_view_resolution.h"
#include "state/settings/device_preferences.h"
#include "state/terminal/open_tabs.h"

namespace vessa {

namespace {

constexpr double kCompactBelowHeight = 500;
constexpr double kWideFromWidth = 750;

bool isChordKey(ComposerKey key) { return key == ComposerKey::control || key == ComposerKey::meta; }

}  // namespace

bool hasComposerText(std::string_view text) { return !trimWhiteSpace(text).empty(); }

// Pending attachments block sending even when there is text or allowEmptySend is set. Past that
// check, one of the three kinds of content is enough.
bool canSendNow(const ComposerSendGate& gate) {
  if (!gate.hasSendAction || gate.attachmentsPending) return false;
  return gate.hasText || gate.hasAttachments || gate.allowEmptySend;
}

SendButtonFace sendButtonFace(const ComposerSendGate& gate, bool busy, const AppLocalizations& texts) {
  SendButtonFace face;
  face.enabled = canSendNow(gate);
  face.looksActive = face.enabled || busy;
  face.reactsToTaps = face.enabled && !busy;
  if (gate.attachmentsPending) {
    face.tooltip = texts.chatAttachingFile();
  } else if (!face.enabled) {
    face.tooltip = texts.chatTypeMessageSend();
  } else {
    face.tooltip = texts.chatSendMessage("Ctrl+Enter");
  }
  return face;
}

ComposerKeyAction composerKeyAction(const ComposerKeyEvent& event, const ComposerKeyState& state) {
  // Tested before focus, so a release yields field even while the field is unfocused.
  if (event.phase == ComposerKeyPhase::up) return ComposerKeyAction::field;
  if (!state.fieldFocused) return ComposerKeyAction::passOn;
  const ComposerModifiers& held = event.held;
  switch (event.key) {
    case ComposerKey::enter:
      // Comes before the Control test: while text is being composed, Control+Enter goes to the
      // input method too and does not send.
      if (state.composing) return ComposerKeyAction::inputMethod;
      // Only Control by itself sends. Control+Shift+Enter falls through and becomes a newline when
      // the composer is engaged.
      if (held.control && !held.meta && !held.alt && !held.shift) {
        return state.canSend ? ComposerKeyAction::send : ComposerKeyAction::passOn;
      }
      if (held.alt || !state.engaged) return ComposerKeyAction::passOn;
      return ComposerKeyAction::newline;
    case ComposerKey::v:
      return held.control || held.meta ? ComposerKeyAction::paste : ComposerKeyAction::field;
    default:
      return ComposerKeyAction::field;
  }
}

VoiceChord::Result VoiceChord::handle(const ComposerKeyEvent& event) {
  const bool bothHeld = event.held.control && event.held.meta;
  if (event.phase == ComposerKeyPhase::down) {
    // Either key may come second: the first press finds one modifier held, the second finds both
    // and arms.
    if (isChordKey(event.key) && bothHeld && !armed_) {
      armed_ = true;
      broken_ = false;
      return {.consumed = true};
    }
    // Another key spoils the toggle but is not consumed, so it can still act as a shortcut.
    if (armed_ && !isChordKey(event.key)) broken_ = true;
    return {};
  }
  if (event.phase == ComposerKeyPhase::up && isChordKey(event.key) && armed_) {
    // `held` describes the state after the release, so both still held means the chord goes on.
    // Otherwise the first of the two releases ends it, and the second finds armed_ false and is
    // not consumed.
    if (bothHeld) return {};
    const bool toggle = !broken_;
    armed_ = false;
    broken_ = false;
    return {.consumed = true, .toggle = toggle};
  }
  return {};
}

ComposerLayout composerLayout(const ComposerLayoutInputs& inputs) {
  ComposerLayout layout;
  // At a height of 480 an unfocused composer is compact; focusing the field brings the full layout
  // back.
  layout.compact = !inputs.fieldFocused && inputs.windowHeight < kCompactBelowHeight;
  layout.showPinnedPaths = !layout.compact || inputs.stackedFilePresented;
  layout.showContextRow = !layout.compact;
  layout.cornerRadius = inputs.windowWidth >= kWideFromWidth ? 12 : 20;
  return layout;
}

bool composerKeyboardHidden(bool hasCurrentTab, InputAssistMode inputAssist, std::optional<DetailViewMode> tabView) {
  return hasCurrentTab && inputAssist == InputAssistMode::keyboard && tabView == DetailViewMode::terminal;
}

std::shared_ptr<const bool> buildComposerKeyboardHidden(Ref ref) {
  const auto tab = ref.watch(currentTabProvider);
  const auto inputAssist =
      ref.watch(devicePreferencesProvider.select([](const auto& prefs) { return prefs->inputAssistMode; }));
  std::optional<DetailViewMode> view;
  // With no tab the view stays empty, which compares unequal to terminal.
  if (*tab) view = watchDetailViewResolution(ref, ***tab).mode;
  return std::make_shared<const bool>(composerKeyboardHidden(tab->has_value(), inputAssist, view));
}

const Provider<const bool> composerKeyboardHiddenProvider("composerKeyboardHidden", buildComposerKeyboardHidden,
                                                                 {.autoDispose = true});

}  // namespace vessa
