#pragma once

// The launcher's row of agent chips: which chips, in what order, how each
// is labelled, and the short hint the two chips that run through another
// agent's CLI show when chosen. The view draws and scrolls; this decides.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/async/timer.h"
#include "core/memory/weak_ref.h"
#include "domain/agent_cli/agent_kind.h"
#include "domain/launcher/new_session_defaults.h"

namespace vessa {

class AppLocalizations;

// The picture a chip shows: an agent's brand icon, or the mark of the
// provider whose model runs in another agent's CLI.
enum class SessionKindChipMark { agent, deepseek, zai };

struct SessionKindChip {
  NewSessionKind kind = NewSessionKind::claude;
  std::string label;
  std::string key;
  SessionKindChipMark mark = SessionKindChipMark::agent;
  AgentKind agent = AgentKind::claude;
  std::optional<PiFlavor> piFlavor;
  // Claude, Codex and Pi take the pane's caret after their label.
  bool takesTrailing = false;
  // Carried only while the hint of this chip is up.
  std::optional<std::string> hint;

  bool operator==(const SessionKindChip&) const = default;
};

struct SessionKindChipsInputs {
  NewSessionKind selected = NewSessionKind::claude;
  std::vector<NewSessionKind> recentKinds;
  // The chosen CLI profile's label; none for the CLI's own configuration.
  std::optional<std::string> claudeProfileLabel;
  std::optional<std::string> codexProfileLabel;
  PiFlavor piFlavor = PiFlavor::pi;

  bool operator==(const SessionKindChipsInputs&) const = default;
};

// "new-session-type-claude" and so on.
std::string sessionKindChipKey(NewSessionKind kind);

// The chips in shown order: recently used first, then the canonical order.
std::vector<SessionKindChip> sessionKindChips(const AppLocalizations& texts, const SessionKindChipsInputs& inputs,
                                              std::optional<NewSessionKind> hintKind = std::nullopt);

// The offset that puts a chip in the middle of the viewport, kept inside the
// scroll range; none when it is within half a pixel of `current`, which is
// not worth an animation.
std::optional<double> centredChipOffset(double chipStart, double chipWidth, double viewportWidth, double minOffset,
                                        double maxOffset, double current);

// The row's state. The view owns it, feeds it the pane's inputs and its
// laid-out width, and answers its two requests: centre the selected chip,
// and show the hint of a chip now.
class SessionKindChipsModel {
 public:
  static constexpr Duration kHintShownFor = seconds(3);

  struct Hooks {
    // Runs a step after the current frame is drawn.
    std::function<void(std::function<void()>)> afterFrame;
    // The chips changed (a hint came or went).
    std::function<void()> changed;
    std::function<void()> centre;
    std::function<void(NewSessionKind kind)> showHint;
  };

  SessionKindChipsModel(std::shared_ptr<const AppLocalizations> texts, SessionKindChipsInputs inputs, Hooks hooks);
  ~SessionKindChipsModel();

  // A new selection re-centres and may raise a hint; other changes only
  // relabel.
  void setInputs(SessionKindChipsInputs inputs);
  const SessionKindChipsInputs& inputs() const { return inputs_; }
  std::vector<SessionKindChip> chips() const;

  // The kind a tap on a chip reports; none for the selected one.
  std::optional<NewSessionKind> tap(NewSessionKind kind) const;
  // The chip `step` places after the selected one in the row (before it
  // for a negative step), none past either end: what an arrow key selects.
  std::optional<NewSessionKind> neighbour(int step) const;
  // The view was laid out `width` wide.
  void laidOut(int width);

  std::optional<NewSessionKind> hintKind() const { return hintKind_; }
  // A fresh number per raised hint, so a stale frame or timer is ignored.
  std::optional<std::uint64_t> hintGeneration() const { return hintGeneration_; }
  bool centringScheduled() const { return centringScheduled_; }

 private:
  void selectedChanged();
  void scheduleCentring();
  void clearHint();

  std::shared_ptr<const AppLocalizations> texts_;
  SessionKindChipsInputs inputs_;
  Hooks hooks_;
  std::optional<NewSessionKind> hintKind_;
  std::optional<std::uint64_t> hintGeneration_;
  std::uint64_t generations_ = 0;
  Timer hintTimer_;
  std::optional<int> lastWidth_;
  bool centringScheduled_ = false;
  WeakRefFactory<SessionKindChipsModel> weak_{this};
};

}  // namespace vessa
