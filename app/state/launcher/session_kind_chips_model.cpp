/*
 * Decides what the chip row shows and when the view should scroll or raise a hint. Inputs come in
 * through setInputs and the width through laidOut; the chips are built afresh from the inputs on
 * each request, so no list has to be kept in step. Centring and hints are put off until after a
 * frame through the hooks. Those callbacks and the hint's timer hold weak references, and a
 * generation number tells them whether their hint is still the current one.
 */
#include "state/launcher/session_kind_chips_model.h"

#include <algorithm>
#include <cmath>

#include "domain/launcher/session_kind_order.h"
#include "l10n/gen/app_localizations.h"
#include "state/launcher/launch_option_lists.h"

namespace vessa {
namespace {

// An empty profile label counts as none, so no dangling separator appears. The name "Claude" with
// the profile "work" gives "Claude · work".
std::string withProfile(std::string_view name, const std::optional<std::string>& profile) {
  if (!profile || profile->empty()) return std::string(name);
  return std::string(name) + " · " + *profile;
}

// `agent` names the CLI that runs, not the model's provider: DeepSeek's chip carries codex and
// Z.ai's carries claude. Those two also set `mark`, which otherwise keeps its default of the
// agent's own icon.
SessionKindChip chipOf(const AppLocalizations& texts, const SessionKindChipsInputs& inputs, NewSessionKind kind) {
  SessionKindChip chip;
  chip.kind = kind;
  chip.key = sessionKindChipKey(kind);
  switch (kind) {
    case NewSessionKind::claude:
      chip.label = withProfile(texts.sessionClaude(), inputs.claudeProfileLabel);
      chip.agent = AgentKind::claude;
      chip.takesTrailing = true;
      break;
    case NewSessionKind::codex:
      chip.label = withProfile(texts.commonCodex(), inputs.codexProfileLabel);
      chip.agent = AgentKind::codex;
      chip.takesTrailing = true;
      break;
    case NewSessionKind::deepseek:
      chip.label = std::string(texts.sessionDeepseek());
      chip.mark = SessionKindChipMark::deepseek;
      chip.agent = AgentKind::codex;
      break;
    case NewSessionKind::grok:
      chip.label = std::string(texts.sessionGrok());
      chip.agent = AgentKind::grok;
      break;
    case NewSessionKind::antigravity:
      chip.label = std::string(texts.commonAntigravity());
      chip.agent = AgentKind::antigravity;
      break;
    case NewSessionKind::pi:
      chip.label = piChipLabel(texts, inputs.piFlavor);
      chip.agent = AgentKind::pi;
      chip.piFlavor = inputs.piFlavor;
      chip.takesTrailing = true;
      break;
    case NewSessionKind::zai:
      chip.label = std::string(texts.commonZAi());
      chip.mark = SessionKindChipMark::zai;
      chip.agent = AgentKind::claude;
      break;
    case NewSessionKind::terminal:
    case NewSessionKind::custom:
      break;
  }
  return chip;
}

std::optional<std::string> hintText(const AppLocalizations& texts, NewSessionKind kind) {
  if (kind == NewSessionKind::deepseek) return std::string(texts.sessionDeepseekInCodex());
  if (kind == NewSessionKind::zai) return std::string(texts.sessionZAiInClaudeCode());
  return std::nullopt;
}

}  // namespace

std::string sessionKindChipKey(NewSessionKind kind) {
  return "new-session-type-" + std::string(newSessionKindName(kind));
}

std::vector<SessionKindChip> sessionKindChips(const AppLocalizations& texts, const SessionKindChipsInputs& inputs,
                                              std::optional<NewSessionKind> hintKind) {
  std::vector<SessionKindChip> chips;
  for (const auto kind : orderSessionKinds(inputs.recentKinds)) {
    auto chip = chipOf(texts, inputs, kind);
    // An empty `hintKind` equals no kind, so without a raised hint no chip gets one.
    if (hintKind == kind) chip.hint = hintText(texts, kind);
    chips.push_back(std::move(chip));
  }
  return chips;
}

std::optional<double> centredChipOffset(double chipStart, double chipWidth, double viewportWidth, double minOffset,
                                        double maxOffset, double current) {
  // A chip at 300 that is 100 wide, in a viewport of 400, gives 300 + 50 - 200 = 150. With a range
  // of 0 to 120 the target becomes 120, and a current offset of 119.8 then yields none.
  const double centred = chipStart + chipWidth / 2 - viewportWidth / 2;
  // std::clamp needs its upper bound to be no less than its lower one. With a range of 0 to -20
  // the upper bound is raised to 0 and the target is 0.
  const double target = std::clamp(centred, minOffset, std::max(minOffset, maxOffset));
  if (std::abs(target - current) < 0.5) return std::nullopt;
  return target;
}

// The first selection does not pass through selectedChanged, so it raises no hint. Its centring
// comes from the first laidOut.
SessionKindChipsModel::SessionKindChipsModel(std::shared_ptr<const AppLocalizations> texts,
                                             SessionKindChipsInputs inputs, Hooks hooks)
    : texts_(std::move(texts)), inputs_(std::move(inputs)), hooks_(std::move(hooks)) {}

SessionKindChipsModel::~SessionKindChipsModel() {
  // Invalidated first, so a frame callback still queued finds no model and returns.
  weak_.invalidate();
  hintTimer_.cancel();
}

void SessionKindChipsModel::setInputs(SessionKindChipsInputs inputs) {
  if (inputs == inputs_) return;
  // Compared before the move below overwrites the old selection.
  const bool selectionMoved = inputs.selected != inputs_.selected;
  inputs_ = std::move(inputs);
  // Runs before `changed`, so a listener that reads chips() there already sees the new hint, or
  // none.
  if (selectionMoved) selectedChanged();
  if (hooks_.changed) hooks_.changed();
}

std::vector<SessionKindChip> SessionKindChipsModel::chips() const {
  return sessionKindChips(*texts_, inputs_, hintKind_);
}

std::optional<NewSessionKind> SessionKindChipsModel::neighbour(int step) const {
  const auto shown = chips();
  const auto at = std::find_if(shown.begin(), shown.end(),
                               [&](const SessionKindChip& chip) { return chip.kind == inputs_.selected; });
  if (at == shown.end()) return std::nullopt;
  // The index is signed: from the first chip a step of -1 gives -1, which the range check turns
  // into none.
  const auto index = (at - shown.begin()) + step;
  if (index < 0 || index >= static_cast<std::ptrdiff_t>(shown.size())) return std::nullopt;
  return shown[static_cast<std::size_t>(index)].kind;
}

std::optional<NewSessionKind> SessionKindChipsModel::tap(NewSessionKind kind) const {
  if (kind == inputs_.selected) return std::nullopt;
  return kind;
}

void SessionKindChipsModel::laidOut(int width) {
  // `lastWidth_` starts empty, so the first layout schedules a centring whatever its width.
  if (lastWidth_ == width) return;
  lastWidth_ = width;
  scheduleCentring();
}

void SessionKindChipsModel::selectedChanged() {
  scheduleCentring();
  // The timer of the previous hint must not clear the one raised below.
  hintTimer_.cancel();
  const auto kind = inputs_.selected;
  if (kind != NewSessionKind::deepseek && kind != NewSessionKind::zai) {
    hintKind_.reset();
    hintGeneration_.reset();
    return;
  }
  hintKind_ = kind;
  // If DeepSeek is raised as 1 and Z.ai follows as 2 before the frame, the callback holding 1 sees
  // 2 and returns. A reset generation is empty and matches no callback either.
  hintGeneration_ = ++generations_;
  if (!hooks_.afterFrame) return;
  hooks_.afterFrame([weak = weak_.weakRef(), generation = *hintGeneration_] {
    auto* self = weak.get();
    if (self == nullptr || self->hintGeneration_ != generation) return;
    // Kind and generation are set and reset together, so a matching generation means the kind is
    // present.
    if (self->hooks_.showHint) self->hooks_.showHint(*self->hintKind_);
    // The three seconds count from this frame, not from the selection.
    self->hintTimer_ = Timer::oneShot(kHintShownFor, [weak, generation] {
      auto* self = weak.get();
      if (self == nullptr || self->hintGeneration_ != generation) return;
      self->clearHint();
    });
  });
}

void SessionKindChipsModel::clearHint() {
  hintKind_.reset();
  hintGeneration_.reset();
  // The timer calls this outside setInputs, so it has to report the change itself; selectedChanged
  // leaves that to its caller.
  if (hooks_.changed) hooks_.changed();
}

void SessionKindChipsModel::scheduleCentring() {
  // A new selection and a new width before the same frame share one centring.
  if (centringScheduled_ || !hooks_.afterFrame) return;
  centringScheduled_ = true;
  hooks_.afterFrame([weak = weak_.weakRef()] {
    auto* self = weak.get();
    if (self == nullptr) return;
    // Cleared before the hook runs, so `centre` may itself lead to another centring being
    // scheduled.
    self->centringScheduled_ = false;
    if (self->hooks_.centre) self->hooks_.centre();
  });
}

}  // namespace vessa
