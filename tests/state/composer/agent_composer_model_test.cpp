/*
 * Tests the composer's decisions apart from any widget: when a message can be sent, what a key
 * press does, how the dictation chord is followed, and when the layout shrinks or the system
 * keyboard stays down. Apart from VoiceChord, which keeps state between key events, these are
 * functions of their arguments. Text is first reduced to hasText, which feeds the send gate, and
 * the gate then drives both the send check and the button's face.
 */
#include "state/composer/agent_composer_model.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "l10n/l10n_context.h"

namespace vessa {
namespace {

TEST(AgentComposerModelTest, sending_needs_an_action_no_pending_upload_and_something_to_send) {
  struct Case {
    const char* name;
    std::string text;
    ComposerSendGate gate;
    bool busy;
    SendButtonFace face;
  };
  // hasText is left out on purpose, because the loop fills it in from each row's text.
  const auto gate = [](bool action, bool pending, bool attachments, bool allowEmpty) {
    return ComposerSendGate{.hasSendAction = action,
                            .attachmentsPending = pending,
                            .hasAttachments = attachments,
                            .allowEmptySend = allowEmpty};
  };
  // Fields not named keep their defaults, so this face is disabled, drawn inactive and deaf to
  // taps.
  const SendButtonFace idle{.tooltip = "Type a message to send"};
  const SendButtonFace ready{.enabled = true, .looksActive = true, .reactsToTaps = true,
                             .tooltip = "Send message (Ctrl+Enter)"};
  // A send needs an action, no pending attachment, and either text, an attachment or permission to
  // send empty. Whitespace alone is no text. A pending attachment blocks even a written message
  // and sets its own tooltip. Being busy leaves enabled as it is: it draws the button active but
  // stops it from reacting to taps.
  const std::vector<Case> cases = {
      {"empty field", "", gate(true, false, false, false), false, idle},
      {"only spaces and a line break", "  \n\t ", gate(true, false, false, false), false, idle},
      {"text", " fix it ", gate(true, false, false, false), false, ready},
      {"no send action", "fix it", gate(false, false, false, false), false, idle},
      {"an uploaded attachment alone", "", gate(true, false, true, false), false, ready},
      {"empty start allowed", "", gate(true, false, false, true), false, ready},
      {"an attachment still uploading or failed", "fix it", gate(true, true, true, false), false,
       {.tooltip = "Attaching file\u2026"}},
      {"busy: drawn active, deaf to taps", "fix it", gate(true, false, false, false), true,
       {.enabled = true, .looksActive = true, .reactsToTaps = false, .tooltip = "Send message (Ctrl+Enter)"}},
      {"busy and nothing to send", "", gate(true, false, false, false), true,
       {.looksActive = true, .tooltip = "Type a message to send"}},
  };
  const auto texts = L10nContext().l10n();
  // Each row is copied, because the loop writes to its gate and the table is const.
  for (Case c : cases) {
    SCOPED_TRACE(c.name);
    c.gate.hasText = hasComposerText(c.text);
    EXPECT_EQ(canSendNow(c.gate), c.face.enabled);
    EXPECT_EQ(sendButtonFace(c.gate, c.busy, *texts), c.face);
  }
}

// The held modifiers are passed separately and not derived from the key, so a test must name them
// itself.
ComposerKeyEvent press(ComposerKey key, ComposerModifiers held = {}) {
  return {.key = key, .phase = ComposerKeyPhase::down, .held = held};
}

TEST(AgentComposerModelTest, enter_and_v_with_their_modifiers) {
  using enum ComposerKeyAction;
  const ComposerModifiers none, shift{.shift = true}, control{.control = true}, meta{.meta = true},
      alt{.alt = true}, controlShift{.control = true, .shift = true}, altControl{.control = true, .alt = true},
      controlMeta{.control = true, .meta = true};
  // The normal case, which the rows below vary one condition at a time. The composing flag is not
  // named and keeps its default.
  const ComposerKeyState typing{.fieldFocused = true, .canSend = true, .engaged = true};
  struct Case {
    const char* name;
    ComposerKeyEvent event;
    ComposerKeyState state;
    ComposerKeyAction action;
  };
  // Control+Enter sends only without another modifier: adding Shift or Meta makes a new line, and
  // Alt passes the key on. With nothing to send it is also passed on, not turned into a new line.
  // An open preedit takes precedence and leaves Enter to the input method, and without focus or
  // engagement Enter is passed on.
  const std::vector<Case> cases = {
      {"Enter", press(ComposerKey::enter, none), typing, newline},
      {"Shift+Enter", press(ComposerKey::enter, shift), typing, newline},
      {"Meta+Enter", press(ComposerKey::enter, meta), typing, newline},
      {"Control+Shift+Enter", press(ComposerKey::enter, controlShift), typing, newline},
      {"Control+Meta+Enter", press(ComposerKey::enter, controlMeta), typing, newline},
      {"Control+Enter sends", press(ComposerKey::enter, control), typing, send},
      {"Control+Enter with nothing to send", press(ComposerKey::enter, control),
       {.fieldFocused = true, .canSend = false, .engaged = true}, passOn},
      {"Alt+Enter", press(ComposerKey::enter, alt), typing, passOn},
      {"Alt+Control+Enter", press(ComposerKey::enter, altControl), typing, passOn},
      {"Enter during preedit", press(ComposerKey::enter, none),
       {.fieldFocused = true, .composing = true, .canSend = true, .engaged = true}, inputMethod},
      {"Control+Enter during preedit", press(ComposerKey::enter, control),
       {.fieldFocused = true, .composing = true, .canSend = true, .engaged = true}, inputMethod},
      {"Enter while not engaged", press(ComposerKey::enter, none), {.fieldFocused = true, .canSend = true}, passOn},
      {"Enter with the field unfocused", press(ComposerKey::enter, none), {.canSend = true, .engaged = true}, passOn},
      {"Control+V", press(ComposerKey::v, control), typing, paste},
      {"Meta+V", press(ComposerKey::v, meta), typing, paste},
      {"Control+Shift+V", press(ComposerKey::v, controlShift), typing, paste},
      {"plain V types", press(ComposerKey::v, none), typing, field},
      {"another key types", press(ComposerKey::other, control), typing, field},
      {"a release goes to the field", {ComposerKey::enter, ComposerKeyPhase::up, control}, typing, field},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(composerKeyAction(c.event, c.state), c.action);
  }
}

TEST(AgentComposerModelTest, the_dictation_chord_toggles_once_on_release_with_nothing_in_between) {
  constexpr ComposerKey control = ComposerKey::control, meta = ComposerKey::meta, other = ComposerKey::other;
  // The held modifiers describe the state after the event: pressing Control already lists it, and
  // releasing Meta no longer does.
  const ComposerModifiers none, controlHeld{.control = true}, both{.control = true, .meta = true},
      metaHeld{.meta = true};
  const auto up = [](ComposerKey key, ComposerModifiers held) {
    return ComposerKeyEvent{.key = key, .phase = ComposerKeyPhase::up, .held = held};
  };
  const auto repeat = [](ComposerKey key, ComposerModifiers held) {
    return ComposerKeyEvent{.key = key, .phase = ComposerKeyPhase::repeat, .held = held};
  };
  using Result = VoiceChord::Result;
  // Consumed means the key goes no further; toggle is reported once, on the release that completes
  // the chord.
  const Result consumed{.consumed = true}, toggled{.consumed = true, .toggle = true}, ignored{};
  struct Step {
    ComposerKeyEvent event;
    Result result;
  };
  struct Case {
    const char* name;
    std::vector<Step> steps;
  };
  // The press that brings both keys together is consumed, in either order, and the first release
  // toggles. In the K row the other key spoils the chord, so Meta's release is still consumed but
  // does not toggle. A repeat is ignored without spoiling it. With Control still held, pressing
  // Meta again starts a new chord.
  const std::vector<Case> cases = {
      {"Control, Meta, release both",
       {{press(control, controlHeld), ignored},
        {press(meta, both), consumed},
        {up(meta, controlHeld), toggled},
        {up(control, none), ignored}}},
      {"Meta first, Control released first",
       {{press(meta, metaHeld), ignored}, {press(control, both), consumed}, {up(control, metaHeld), toggled}}},
      {"Control, Meta, K, release all",
       {{press(control, controlHeld), ignored},
        {press(meta, both), consumed},
        {press(other, both), ignored},
        {up(other, both), ignored},
        {up(meta, controlHeld), consumed},
        {up(control, none), ignored}}},
      {"a repeat of a chord key is not a press",
       {{press(control, controlHeld), ignored},
        {press(meta, both), consumed},
        {repeat(meta, both), ignored},
        {up(meta, controlHeld), toggled}}},
      {"a second chord after the first",
       {{press(meta, both), consumed}, {up(meta, controlHeld), toggled}, {press(meta, both), consumed},
        {up(meta, controlHeld), toggled}}},
      {"Control alone", {{press(control, controlHeld), ignored}, {up(control, none), ignored}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The chord remembers earlier events, so each case needs a fresh one, shared by all its steps.
    VoiceChord chord;
    for (std::size_t i = 0; i < c.steps.size(); ++i) {
      // Adds the step's index to the failure message, since several steps of a case look alike.
      SCOPED_TRACE(i);
      EXPECT_EQ(chord.handle(c.steps[i].event), c.steps[i].result);
    }
  }
}

TEST(AgentComposerModelTest, a_low_window_makes_an_unfocused_composer_compact) {
  struct Case {
    const char* name;
    ComposerLayoutInputs inputs;
    ComposerLayout layout;
  };
  // Below 500 in height an unfocused composer becomes compact: 499 does, 500 does not. Compact
  // hides the context row and the pinned paths, but a stacked file keeps the paths visible. Focus
  // at the same 499 brings everything back. The corner radius does not follow compact, as both
  // rows at 499 with and without focus have 20.
  const std::vector<Case> cases = {
      {"unfocused, 499 high", {.windowWidth = 700, .windowHeight = 499},
       {.compact = true, .showPinnedPaths = false, .showContextRow = false, .cornerRadius = 20}},
      {"focused, 499 high", {.fieldFocused = true, .windowWidth = 700, .windowHeight = 499},
       {.compact = false, .showPinnedPaths = true, .showContextRow = true, .cornerRadius = 20}},
      {"stacked file keeps the pinned row", {.windowWidth = 700, .windowHeight = 499, .stackedFilePresented = true},
       {.compact = true, .showPinnedPaths = true, .showContextRow = false, .cornerRadius = 20}},
      {"unfocused, 500 high and 750 wide", {.windowWidth = 750, .windowHeight = 500},
       {.compact = false, .showPinnedPaths = true, .showContextRow = true, .cornerRadius = 12}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(composerLayout(c.inputs), c.layout);
  }
}

TEST(AgentComposerModelTest, the_system_keyboard_stays_down_only_for_the_apps_own_keyboard_on_a_terminal) {
  // The first call meets all three conditions. The next two each change one of them, the view and
  // then the input mode, and either is enough to let the system keyboard appear.
  EXPECT_TRUE(composerKeyboardHidden(true, InputAssistMode::keyboard, DetailViewMode::terminal));
  EXPECT_FALSE(composerKeyboardHidden(true, InputAssistMode::keyboard, DetailViewMode::chat));
  EXPECT_FALSE(composerKeyboardHidden(true, InputAssistMode::keys, DetailViewMode::terminal));
  EXPECT_FALSE(composerKeyboardHidden(false, InputAssistMode::keyboard, std::nullopt));
}

}  // namespace
}  // namespace vessa
