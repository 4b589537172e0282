/*
 * Decides which controls the bar at a terminal shows and turns their use into terminal bytes,
 * pasted text, uploads or stored preferences. Changes of the tab, the preferences, the attachments
 * and the typed input all end in refresh(), which builds a whole layout and reports it when it
 * differs from the last. Operations that wait run as static coroutines on a weak reference to the
 * model; after each wait they check that the model still exists, and before touching the terminal
 * that the bar is still shown. Two flags, one for Return and one shared by paste and upload, turn
 * away a second start while the first is under way.
 */
#include "state/terminal_controls/terminal_control_cluster_model.h"

#include <algorithm>
#include <cmath>

#include "core/base/errors.h"
#include "core/base/log.h"
#include "domain/agent_cli/agent_kind.h"
#include "domain/terminal/key_stroke.h"
#include "domain/terminal_controls/terminal_composer_probe.h"
#include "domain/terminal_controls/terminal_control_bar.h"
#include "domain/terminal_controls/terminal_dictation.h"
#include "l10n/gen/app_localizations.h"
#include "state/kit/overlays/snack_bars.h"
#include "state/session_list/detail_view_resolution.h"
#include "state/settings/device_preferences.h"
#include "state/terminal_controls/codex_terminal_submit.h"
#include "state/terminal/open_tabs.h"
#include "state/terminal/terminal_screen_text.h"
#include "state/terminal/terminal_session_controller.h"
#include "state/voice_input/voice_input_controller.h"
#include "terminal/terminal_model.h"

namespace vessa {
namespace {

enum class TerminalHaptic { lightImpact, mediumImpact, selectionClick };

// A desktop has no haptic engine; the calls stay where a phone would pulse.
void playHaptic(TerminalHaptic) {}

std::string inputAssistTooltip(InputAssistMode mode) {
  switch (mode) {
    case InputAssistMode::hidden: return "Input assist is hidden. Tap to show the last mode; hold to choose a mode";
    case InputAssistMode::keys: return "Input assist is showing quick keys. Tap to hide; hold to choose a mode";
    case InputAssistMode::actions: return "Input assist is showing actions. Tap to hide; hold to choose a mode";
    case InputAssistMode::keyboard:
      return "Input assist is showing the on-screen keyboard. Tap to hide; hold to choose a mode";
  }
  return {};
}

std::string offsetTooltip(const AppLocalizations& texts, const TerminalSinkEntry& entry) {
  if (!entry.on()) return std::string(texts.terminalOffsetOff());
  // Rounded to the nearest whole pixel for display, halves away from zero: 12.5 reads as 13. The
  // stored value keeps its fraction.
  return texts.terminalOffsetOn(static_cast<int>(std::lround(entry.px())));
}

// Names, in the snack bar text, which of the two stored offsets was switched; each keyboard state
// has its own.
std::string_view offsetModeWord(bool keyboardUp) { return keyboardUp ? "keyboard-raising" : "normal"; }

std::optional<AgentKind> agentOf(const OpenTab& tab) {
  if (!tab.agentSession) return std::nullopt;
  return tab.agentSession->agent;
}

bool hasAttachCommand(const OpenTab& tab) { return tab.controller && tab.controller->attachCommand().value(); }

// Strips blanks at the end alone. Leading ones must stay, since the text is judged together with a
// cursor column counted from the start of the row.
std::u32string trimmedEnd(std::u32string text) {
  while (!text.empty() && (text.back() == U' ' || text.back() == U'\t')) text.pop_back();
  return text;
}

}  // namespace

bool terminalControlBarVisible(bool suppressed, bool attachCommand, const DetailViewResolution& resolution) {
  return !suppressed && attachCommand && resolution.mode == DetailViewMode::terminal;
}

bool terminalControlBarVisible(Ref ref, const std::shared_ptr<const OpenTab>& tab, bool suppressed) {
  // Leaves before the resolution is watched, so without a tab or while suppressed the provider
  // gains no dependency on it.
  if (!tab || suppressed) return false;
  return terminalControlBarVisible(suppressed, hasAttachCommand(*tab), watchDetailViewResolution(ref, *tab));
}

// A tab's attachment list with the listener that redraws the band.
class TerminalControlClusterModel::TabAttachments {
 public:
  explicit TabAttachments(std::function<void()> changed)
      : listening_(list.addListener([changed = std::move(changed)] { changed(); })) {}
  // Must stay declared before listening_: the registration is made on this list during
  // construction and, as the later member, is destroyed before it.
  ComposerAttachments list;

 private:
  ListenerRegistration listening_;
};

TerminalControlClusterModel::TerminalControlClusterModel(ProviderContainer& container,
                                                         std::shared_ptr<const AppLocalizations> texts,
                                                         TerminalControlClusterInputs inputs,
                                                         TerminalControlClusterPlatform platform)
    : container_(container),
      texts_(std::move(texts)),
      inputs_(std::move(inputs)),
      platform_(std::move(platform)),
      voice_(std::make_shared<VoiceInputController>()) {
  // Both subscriptions select a single field, so changes to other device preferences do not
  // rebuild the layout.
  watching_.push_back(container_.listen(
      devicePreferencesProvider.select([](const auto& prefs) { return prefs->terminalControls; }),
      std::function<void(const std::optional<TerminalControlsPrefs>&, const TerminalControlsPrefs&)>(
          [this](const auto&, const auto&) { refresh(); })));
  watching_.push_back(container_.listen(
      devicePreferencesProvider.select([](const auto& prefs) { return prefs->inputAssistMode; }),
      std::function<void(const std::optional<InputAssistMode>&, const InputAssistMode&)>(
          [this](const auto&, const auto&) { refresh(); })));
  followTab();
}

TerminalControlClusterModel::~TerminalControlClusterModel() {
  // Set first, so that a refresh set off by the teardown below returns at once.
  disposed_ = true;
  // From here on suspended coroutines and upload callbacks find their weak reference empty and
  // stop. The timers below capture the bare pointer instead and have to be cancelled.
  weak_.invalidate();
  probeTimer_.cancel();
  labelTimer_.cancel();
  terminalWatch_ = {};
  attachCommandWatch_ = {};
  resolutionWatch_ = {};
  watching_.clear();
  attachments_.clear();
}

void TerminalControlClusterModel::setTab(std::shared_ptr<const OpenTab> tab) {
  // Compares the pointer, not the tab's id: a new object for the same tab is followed too, since
  // its fields may differ.
  if (tab == inputs_.tab) return;
  inputs_.tab = std::move(tab);
  followTab();
}

void TerminalControlClusterModel::setSuppressed(bool suppressed) {
  if (suppressed == inputs_.suppressed) return;
  inputs_.suppressed = suppressed;
  refresh();
}

void TerminalControlClusterModel::setKeyboardUp(bool keyboardUp) {
  if (keyboardUp == inputs_.keyboardUp) return;
  inputs_.keyboardUp = keyboardUp;
  refresh();
}

void TerminalControlClusterModel::setOnSinkPreview(std::function<void(std::optional<double>)> onSinkPreview) {
  // Stored without a refresh, because no part of the layout depends on it.
  inputs_.onSinkPreview = std::move(onSinkPreview);
}

void TerminalControlClusterModel::setOnAssistMenu(std::function<void()> onAssistMenu) {
  inputs_.onAssistMenu = std::move(onAssistMenu);
}

void TerminalControlClusterModel::followTab() {
  const auto& tab = inputs_.tab;
  // The old watches end before new ones start, and with no tab they stay ended.
  attachCommandWatch_ = {};
  resolutionWatch_ = {};
  if (tab) {
    if (tab->controller) attachCommandWatch_ = tab->controller->attachCommand().addListener([this] { refresh(); });
    resolutionWatch_ = container_.listen(detailViewResolutionProvider(detailViewTabKeyOf(*tab)),
                                         [this](const auto&, const auto&) { refresh(); });
  }
  // Has to come before watchTerminal, which probes at once: a probe's result is dropped while the
  // bar is not shown, so the new tab's visibility must be known by then.
  refresh();
  watchTerminal();
}

void TerminalControlClusterModel::watchTerminal() {
  auto session = inputs_.tab ? inputs_.tab->controller : nullptr;
  // A renewed tab object with the same controller keeps its listener and its pending probe.
  if (session == watchedSession_) return;
  terminalWatch_ = {};
  // A probe still pending belongs to the previous terminal; the new one is probed directly below.
  probeTimer_.cancel();
  watchedSession_ = std::move(session);
  if (!watchedSession_) return;
  terminalWatch_ = watchedSession_->terminal().addListener([this] { scheduleProbe(); });
  probeComposer();
}

void TerminalControlClusterModel::scheduleProbe() {
  // The running timer is not restarted. Under steady output a probe thus still happens once per
  // kProbeDelay, where restarting on each change would put it off until the output stops.
  if (probeTimer_.isActive()) return;
  probeTimer_ = Timer::oneShot(kProbeDelay, [this] { probeComposer(); });
}

void TerminalControlClusterModel::probeComposer() {
  if (!watchedSession_) return;
  const auto& terminal = watchedSession_->terminal();
  const auto cursor = terminal.cursor();
  const auto line = terminalRowTexts(terminal, cursor.row, 1);
  // Keeps the column within the visible width: on a terminal 80 wide, a cursor at column 81 is
  // taken as 80.
  const long column = std::min<long>(cursor.column, terminal.viewWidth());
  const bool hasInput = terminalComposerHasInput(trimmedEnd(line.front()), column);
  // While the bar is hidden the flag keeps its old value. Returning on an unchanged result spares
  // a layout for each burst of output.
  if (hasInput == composerHasInput_ || !shown()) return;
  composerHasInput_ = hasInput;
  refresh();
}

// May be called freely after any change: an equal layout is dropped here without a report.
void TerminalControlClusterModel::refresh() {
  if (disposed_) return;
  auto next = buildLayout();
  if (next == layout_) return;
  // Stored before the callback, so a listener that reads the layout sees the new one.
  layout_ = std::move(next);
  if (onChanged_) onChanged_();
}

TerminalControlClusterLayout TerminalControlClusterModel::buildLayout() const {
  TerminalControlClusterLayout layout;
  const auto& tab = inputs_.tab;
  if (!tab) return layout;
  const auto prefs = container_.read(devicePreferencesProvider);
  const auto resolution = container_.read(detailViewResolutionProvider(detailViewTabKeyOf(*tab)));
  layout.visible = terminalControlBarVisible(inputs_.suppressed, hasAttachCommand(*tab), *resolution);
  // A hidden bar has a layout without controls, so preference changes meanwhile compare equal and
  // cause no redraw.
  if (!layout.visible) return layout;

  if (const auto found = attachments_.find(tab->id); found != attachments_.end()) {
    std::vector<ComposerAttachment> pending;
    for (const auto& item : found->second->list.items()) {
      // Uploaded items get no tile; the queue's completion callback types their path into the
      // terminal and takes them off the list.
      if (!item.isUploaded()) pending.push_back(item);
    }
    layout.pendingTiles = composerAttachmentStripModel(*texts_, pending, {}, {}, std::nullopt).tiles;
  }

  auto& controls = layout.controls;
  controls.push_back({TerminalControlKind::esc, std::string(texts_->chatSendEscTerminal())});
  // Only agents of the offset family get this control; a plain terminal tab passes no agent.
  if (terminalOffsetFamily(agentOf(*tab))) {
    const auto& entry = prefs->terminalControls.sinkFor(inputs_.keyboardUp);
    controls.push_back({TerminalControlKind::offset, offsetTooltip(*texts_, entry), entry.on()});
    // During a drag the dragged value stands in for the stored one. With 40 stored and a drag at
    // 52 the layout says 52, though the preference is written when the drag ends.
    layout.offsetPx = dragPx_.value_or(entry.px());
    layout.offsetLabelVisible = labelVisible_;
  }
  const InputAssistMode assist = prefs->inputAssistMode;
  controls.push_back({TerminalControlKind::inputAssist, inputAssistTooltip(assist), assist != InputAssistMode::hidden});
  // Paste and upload share busy_, so while one runs both are marked busy.
  controls.push_back(
      {TerminalControlKind::paste, std::string(texts_->commonPasteTextUploadImage()), false, busy_});
  controls.push_back(
      {TerminalControlKind::upload, std::string(texts_->commonUploadFileHostInsert()), false, busy_});
  // New line and clear act on typed text and are listed only while the last probe found some.
  // Their coming and going shifts the controls after them.
  if (composerHasInput_) {
    controls.push_back({TerminalControlKind::newLine, std::string(texts_->commonSendCtrlJNew())});
    controls.push_back({TerminalControlKind::clear, std::string(texts_->commonSendCtrlUClear())});
  }
  controls.push_back({TerminalControlKind::dictation, {}});
  // Stays in the list with an empty input box; the probe changes its tooltip and highlight, not
  // what a tap does.
  controls.push_back({TerminalControlKind::send,
                      std::string(composerHasInput_ ? texts_->commonSendEnterTerminal()
                                                    : texts_->commonNothingTypedSelectSend()),
                      composerHasInput_});
  return layout;
}

// For use after a wait: true while the bar is shown and the current tab still has this very
// session. Comparing controllers lets a renewed tab object pass.
bool TerminalControlClusterModel::shownOn(const std::shared_ptr<TerminalSessionController>& session) const {
  return shown() && session && inputs_.tab && inputs_.tab->controller == session;
}

void TerminalControlClusterModel::write(const std::string& bytes) {
  if (inputs_.tab && inputs_.tab->controller) inputs_.tab->controller->write(bytes);
}

void TerminalControlClusterModel::tap(TerminalControlKind kind) {
  if (!shown()) return;
  switch (kind) {
    case TerminalControlKind::esc: write(encodeVt("esc", {})); return;
    // Ctrl+J is the line feed, as opposed to the carriage return that sendReturn writes; mixing
    // them up would submit the prompt instead of breaking the line.
    case TerminalControlKind::newLine: write(encodeVt("j", {"ctrl"})); return;
    case TerminalControlKind::clear: write(encodeVt("u", {"ctrl"})); return;
    case TerminalControlKind::offset: (void)toggleSink(); return;
    case TerminalControlKind::inputAssist: {
      // Read before the toggle, because the pulse depends on whether the panel is about to hide or
      // to appear.
      const bool showing = container_.read(devicePreferencesProvider)->inputAssistMode != InputAssistMode::hidden;
      playHaptic(showing ? TerminalHaptic::selectionClick : TerminalHaptic::lightImpact);
      (void)container_.read(devicePreferencesProvider.notifier())->toggleInputAssist();
      return;
    }
    case TerminalControlKind::paste: (void)paste(); return;
    case TerminalControlKind::upload: (void)pickFile(); return;
    case TerminalControlKind::send: (void)sendReturn(); return;
    // Nothing to write here: dictated text reaches the terminal through syncTranscript.
    case TerminalControlKind::dictation: return;
  }
}

void TerminalControlClusterModel::holdInputAssist() {
  playHaptic(TerminalHaptic::mediumImpact);
  if (inputs_.onAssistMenu) inputs_.onAssistMenu();
}

// ---- Return ----

Future<void> TerminalControlClusterModel::sendReturn() {
  auto run = runSendReturn(weak_.weakRef()).start();
  // Failures end in the warning inside; nothing is left for the caller.
  return run;
}

Task<void> TerminalControlClusterModel::runSendReturn(WeakRef<TerminalControlClusterModel> self) {
  // A tap during a running send is dropped, not queued. For Codex that can last 120 + 600 + 600 =
  // 1320 ms on top of stopping the dictation, and a second Return in that time would disturb the
  // comparison.
  if (!self || self->sending_) co_return;
  self->sending_ = true;
  // Owning the session keeps its terminal alive for submitCodexTerminalInput, which holds just a
  // reference to it across its waits.
  const auto session = self->inputs_.tab ? self->inputs_.tab->controller : nullptr;
  const bool codex = self->inputs_.tab && agentOf(*self->inputs_.tab) == AgentKind::codex;
  std::exception_ptr failure;
  try {
    // A running dictation delivers its last words first.
    co_await self->voice_->stop();
    if (!self) co_return;
    // Checked before every write: only the session the send began on, and
    // only while it is attached, ever gets the carriage return.
    auto writeStep = [self, session](const std::string& bytes) {
      // Throwing is what ends submitCodexTerminalInput early: if the user switches tabs after the
      // first Return, the second is not written anywhere.
      if (!self || !self->shownOn(session)) throw StateError("Terminal changed");
      if (session->status().value() != TabStatus::attached) throw StateError("Terminal is not connected");
      session->write(bytes);
    };
    if (!session) throw StateError("Terminal changed");
    if (codex) {
      const bool taken = co_await submitCodexTerminalInput(session->terminal(), writeStep);
      if (!taken) throw StateError("Input is still in the terminal");
    } else {
      writeStep("\r");
    }
  } catch (...) {
    // Kept for after the block, so that success and failure share one check of the model and one
    // reset of sending_.
    failure = std::current_exception();
  }
  if (!self) co_return;
  if (failure) {
    logFailure("terminal", "send Return", errorMessage(failure));
    // The failure is logged in either case, but the user is warned only while looking at the
    // terminal it concerns.
    if (self->shownOn(session)) self->warn(std::string(self->texts_->chatCouldNotSendTry()));
  }
  self->sending_ = false;
}

// ---- Paste and upload ----

Future<void> TerminalControlClusterModel::paste() {
  if (!shown()) return Future<void>::fromValue();
  // The tab is taken at the tap. What the clipboard delivers later goes to that tab, even if
  // another one has become current by then.
  return runBusy(weak_.weakRef(), runPaste(weak_.weakRef(), inputs_.tab)).start();
}

Future<void> TerminalControlClusterModel::pickFile() {
  if (!shown()) return Future<void>::fromValue();
  return runBusy(weak_.weakRef(), runPickFile(weak_.weakRef(), inputs_.tab)).start();
}

Task<void> TerminalControlClusterModel::runBusy(WeakRef<TerminalControlClusterModel> self, Task<void> action) {
  // When busy, the passed action is never awaited.
  if (!self || self->busy_) co_return;
  self->busy_ = true;
  // Shows both controls as busy before the action starts; the refresh at the end releases them.
  self->refresh();
  std::exception_ptr failure;
  try {
    co_await std::move(action);
  } catch (...) {
    failure = std::current_exception();
  }
  if (!self) co_return;
  if (failure && self->shown()) {
    AppSnackBars::showError(*self->container_.read(snackBarSlotProvider),
                            self->texts_->commonPasteFailedTryAgain(errorMessage(failure)));
  }
  // Reached after success and failure alike. Without it one failed paste would block paste and
  // upload for the rest of the model's life.
  self->busy_ = false;
  self->refresh();
}

Task<void> TerminalControlClusterModel::runPaste(WeakRef<TerminalControlClusterModel> self,
                                                 std::shared_ptr<const OpenTab> tab) {
  if (!self || !tab || !self->platform_.readClipboardImage) co_return;
  auto image = co_await self->platform_.readClipboardImage();
  if (!self || !self->shown()) co_return;
  // An image takes precedence over text, and one without bytes counts as no image.
  if (image && !image->bytes.empty()) {
    self->queueFor(tab).enqueueBytes(std::make_shared<const std::vector<std::uint8_t>>(std::move(image->bytes)),
                                     "png", "pasted.png");
    co_return;
  }
  std::optional<std::string> text;
  if (self->platform_.readClipboardText) text = co_await self->platform_.readClipboardText();
  // Reading the text suspends a second time, so the check made after reading the image no longer
  // holds.
  if (!self || !self->shown()) co_return;
  if (text && !text->empty()) {
    self->inject(*tab, *text, false);
  } else {
    self->warn(std::string(self->texts_->commonClipboardHasNoImage()));
  }
}

Task<void> TerminalControlClusterModel::runPickFile(WeakRef<TerminalControlClusterModel> self,
                                                    std::shared_ptr<const OpenTab> tab) {
  if (!self || !tab || !self->platform_.pickFiles) co_return;
  auto files = co_await self->platform_.pickFiles();
  if (!self || !self->shown() || files.empty()) co_return;
  // One file is taken per pick: of three chosen files the first is uploaded. The list is known not
  // to be empty here.
  files.resize(1);
  self->queueFor(tab).enqueueFiles(std::move(files));
}

// Creates the tab's list on first use and keeps it until the model goes away. The list sits behind
// its own pointer, so the returned reference stays valid when further tabs are added.
ComposerAttachments& TerminalControlClusterModel::attachmentsFor(const std::string& tabId) {
  auto& slot = attachments_[tabId];
  if (!slot) {
    slot = std::make_unique<TabAttachments>([this] {
      if (shown()) refresh();
    });
  }
  return slot->list;
}

// Looks without creating, so that reading or removing leaves no empty list behind for a tab.
ComposerAttachments* TerminalControlClusterModel::attachmentsOf(const std::string& tabId) const {
  const auto found = attachments_.find(tabId);
  return found == attachments_.end() ? nullptr : &found->second->list;
}

ComposerUploadQueue TerminalControlClusterModel::queueFor(const std::shared_ptr<const OpenTab>& tab) {
  auto& list = attachmentsFor(tab->id);
  // An uploader supplied by the platform replaces the host connection's own.
  auto upload = platform_.upload ? platform_.upload(*tab) : hostAttachmentUpload(container_, tab->hostId, tab->path);
  // The callbacks may run long after this call, even after the model is gone, so they carry a weak
  // reference and not this.
  const auto weak = weak_.weakRef();
  return ComposerUploadQueue(
      list, std::move(upload),
      {.uploadFailed = std::string(texts_->chatCouldNotUploadFile()),
       .hostNotConnected = std::string(texts_->chatHostNotConnectedImage())},
      [weak] { return weak && weak->shown(); },
      [weak, tab](const std::string& id, const std::string& remotePath) {
        if (!weak || !weak->shown()) return;
        // Typed in, never submitted: the user decides when the prompt goes.
        weak->inject(*tab, remotePath, true);
        // Removed once the path has been typed; the list's listener then redraws the band.
        weak->attachmentsFor(tab->id).remove(id);
      });
}

void TerminalControlClusterModel::removeAttachment(const std::string& id) {
  if (!inputs_.tab) return;
  if (auto* list = attachmentsOf(inputs_.tab->id)) list->remove(id);
}

// `pad` puts a space in front so that a file path does not run into text already typed: "see" and
// "/tmp/a.png" become "see /tmp/a.png". Pasted clipboard text goes in unpadded.
void TerminalControlClusterModel::inject(const OpenTab& tab, const std::string& text, bool pad) {
  if (text.empty() || !tab.controller) return;
  // The emulator's paste drops ESC and C1 controls and brackets the text
  // when the program asked for it.
  tab.controller->terminal().paste(pad ? " " + text : text);
}

// ---- Dictation ----

void TerminalControlClusterModel::syncTranscript(const std::string& text) {
  // `text` is the whole transcript so far, not an addition. What was typed before is corrected in
  // place, so transcriptSynced_ must match what this dictation has put into the terminal.
  const auto session = inputs_.tab ? inputs_.tab->controller : nullptr;
  if (!session || text == transcriptSynced_) return;
  if (!dictationSession_) dictationSession_ = session;
  // The first text binds the dictation to its session. Text arriving while another session is
  // current is left out and transcriptSynced_ stays as it was, so the next update on the right
  // session also covers what was missed.
  if (dictationSession_ != session) return;
  const auto edit = terminalTranscriptEdit(transcriptSynced_, text);
  // DEL, the usual Backspace byte, has to go out before the new text. To turn "hello word" into
  // "hello world", an edit of one delete and "ld" takes back the "d" and types two letters.
  if (edit.deletes > 0) session->write(std::string(edit.deletes, '\x7f'));
  if (!edit.typed.empty()) session->terminal().paste(edit.typed);
  transcriptSynced_ = text;
}

void TerminalControlClusterModel::dictationActiveChanged(bool active) {
  if (active) return;
  // The next dictation must start from an empty transcript; compared with the old one, its first
  // words would delete text from the previous dictation.
  transcriptSynced_.clear();
  dictationSession_.reset();
}

// ---- Offset ----

Future<void> TerminalControlClusterModel::toggleSink() {
  if (!inputs_.tab || !terminalOffsetFamily(agentOf(*inputs_.tab))) return Future<void>::fromValue();
  // A copy, so that `entry` still holds the values from before the write for the message below.
  const auto prefs = container_.read(devicePreferencesProvider)->terminalControls;
  const auto& entry = prefs.sinkFor(inputs_.keyboardUp);
  const bool on = !entry.on();
  playHaptic(on ? TerminalHaptic::lightImpact : TerminalHaptic::selectionClick);
  if (on) {
    flashSinkLabel();
  } else {
    hideSinkLabel();
  }
  // withSink replaces the entry of the current keyboard state and leaves the other as it is.
  // Switching changes `on` alone, so the distance is still there when the offset is turned on
  // again.
  auto stored = container_.read(devicePreferencesProvider.notifier())
                    ->setTerminalControls(prefs.withSink(entry.copyWith({.on = on}), inputs_.keyboardUp));
  const auto mode = offsetModeWord(inputs_.keyboardUp);
  // Shown without waiting for the write; the caller gets the future to follow that.
  AppSnackBars::showInfo(*container_.read(snackBarSlotProvider),
                         on ? texts_->commonOffsetEnabledModeHold(std::lround(entry.px()), mode)
                            : texts_->commonOffsetDisabledMode(mode));
  return stored;
}

void TerminalControlClusterModel::startSinkDrag() {
  if (!inputs_.tab || !terminalOffsetFamily(agentOf(*inputs_.tab))) return;
  const auto prefs = container_.read(devicePreferencesProvider)->terminalControls;
  const auto entry = prefs.sinkFor(inputs_.keyboardUp);
  // Dragging an offset that is off first turns it on at its stored distance, and the drag
  // continues from there.
  if (!entry.on()) {
    (void)container_.read(devicePreferencesProvider.notifier())
        ->setTerminalControls(prefs.withSink(entry.copyWith({.on = true}), inputs_.keyboardUp));
  }
  playHaptic(TerminalHaptic::mediumImpact);
  showSinkLabel();
  // The starting distance stays fixed for the whole drag, and dragStartPx_ being set is also what
  // marks a drag as running.
  dragStartPx_ = entry.px();
  dragPx_ = entry.px();
  lastTick_ = terminalSinkTickOf(entry.px());
  dragMoved_ = false;
  refresh();
  if (inputs_.onSinkPreview) inputs_.onSinkPreview(entry.px());
}

void TerminalControlClusterModel::updateSinkDrag(double dy) {
  if (!dragStartPx_) return;
  // Measured from the start each time, so `dy` is the total travel since the drag began and not
  // the step since the last move.
  const double px = terminalSinkDragPx(*dragStartPx_, dy);
  // Moves that leave the distance unchanged cause no redraw and no preview.
  if (px == dragPx_) return;
  // Pulses when the distance enters another tick, not on each move.
  if (const long tick = terminalSinkTickOf(px); tick != lastTick_) {
    lastTick_ = tick;
    playHaptic(TerminalHaptic::selectionClick);
  }
  // Stays set even if the finger returns to the starting distance, so that end still stores the
  // value.
  dragMoved_ = true;
  dragPx_ = px;
  refresh();
  if (inputs_.onSinkPreview) inputs_.onSinkPreview(px);
}

Future<void> TerminalControlClusterModel::endSinkDrag() { return runEndSinkDrag(weak_.weakRef()).start(); }

Task<void> TerminalControlClusterModel::runEndSinkDrag(WeakRef<TerminalControlClusterModel> self) {
  if (!self || !self->dragStartPx_) co_return;
  // A hold without movement stores no distance here; startSinkDrag has already turned the offset
  // on if it was off.
  if (self->dragMoved_ && self->dragPx_) {
    playHaptic(TerminalHaptic::lightImpact);
    // Read again rather than kept from the start, so changes made to these preferences during the
    // drag are not overwritten.
    const auto prefs = self->container_.read(devicePreferencesProvider)->terminalControls;
    const auto entry = prefs.sinkFor(self->inputs_.keyboardUp).copyWith({.on = true, .px = *self->dragPx_});
    // dragPx_ is held until the write is done. Clearing it earlier would let the layout fall back
    // to the old stored distance, say from 52 to 40, until the new one arrives.
    co_await self->container_.read(devicePreferencesProvider.notifier())
        ->setTerminalControls(prefs.withSink(entry, self->inputs_.keyboardUp));
    if (!self) co_return;
  }
  // The frame's preview ends even when the bar went away meanwhile, or the
  // pane would stay where the drag left it.
  if (self->inputs_.onSinkPreview) self->inputs_.onSinkPreview(std::nullopt);
  if (self->shown()) self->flashSinkLabel();
  // Ends the drag; the refresh after it takes the distance from the preferences again.
  self->dragStartPx_.reset();
  self->dragPx_.reset();
  self->dragMoved_ = false;
  self->refresh();
}

void TerminalControlClusterModel::flashSinkLabel() {
  // Replaces a timer still running, so a second flash gets its full time.
  labelTimer_ = Timer::oneShot(kOffsetLabelShownFor, [this] { hideSinkLabel(); });
  labelVisible_ = true;
  refresh();
}

void TerminalControlClusterModel::showSinkLabel() {
  // A flash may still be counting down when a drag begins; its timer would hide the label in the
  // middle of the drag.
  labelTimer_.cancel();
  labelVisible_ = true;
  refresh();
}

void TerminalControlClusterModel::hideSinkLabel() {
  // Needed when the offset is switched off during a flash; when the timer itself calls this, there
  // is nothing left to cancel.
  labelTimer_.cancel();
  labelVisible_ = false;
  refresh();
}

void TerminalControlClusterModel::warn(std::string message) {
  AppSnackBars::showWarning(*container_.read(snackBarSlotProvider), std::move(message));
}

}  // namespace vessa
