#pragma once

#include <optional>
#include <string>
#include <vector>

#include "domain/agent_cli/agent_bootstrap_state.h"
#include "domain/agent_cli/agent_brand.h"
#include "domain/agent_cli/agent_login_flow.h"

namespace vessa {

class AppLocalizations;

// What a press of a card button asks of the bootstrap notifier or the view.
enum class BootstrapCardAction {
  probe,
  install,
  startLogin,
  openProviderPicker,
  copyCommand,
  copyCode,
  openBrowser,
  cancelLogin,
  submitCode,
};

struct BootstrapCardButton {
  BootstrapCardAction action = BootstrapCardAction::probe;
  std::string label;
  bool filled = false;
  // For startLogin: the provider to sign in with, none for the CLI's own.
  std::optional<std::string> providerId;
  bool operator==(const BootstrapCardButton&) const = default;
};

struct BootstrapCardStatus {
  std::string text;
  bool busy = false;
  bool infoIcon = false;
  std::optional<BootstrapCardButton> button;
  bool operator==(const BootstrapCardStatus&) const = default;
};

// The stage strip: the four chips in order and which one is current.
struct BootstrapCardStages {
  std::vector<std::string> labels;
  std::optional<std::size_t> current;
  bool operator==(const BootstrapCardStages&) const = default;
};

// The body of the card for one state, in the order the view lays it out.
struct BootstrapCardBody {
  std::optional<BootstrapCardStatus> status;
  std::vector<std::string> texts;
  std::optional<std::string> hint;
  std::optional<std::string> commandBox;
  std::optional<std::string> detailBox;
  std::optional<std::string> codeDisplay;
  std::optional<BootstrapCardStages> stages;
  // The ready line after the check mark.
  std::optional<std::string> readyLine;
  std::vector<BootstrapCardButton> actions;
  // What "Copy command" copies; the failed body has it without a box.
  std::optional<std::string> copyCommand;
  // Where "Open browser" goes.
  std::optional<std::string> loginAddress;
  // The authorization code field with its submit button.
  bool codeField = false;
  // The install runs as root: the view asks before it starts.
  bool installAsksFirst = false;
  bool operator==(const BootstrapCardBody&) const = default;
};

// Whether the launcher shows the bootstrap card for a brand: every brand
// needs its CLI set up on the host.
constexpr bool agentBootstrapApplies(AgentBrand) { return true; }

// The body of the state, none for states that show nothing.
std::optional<BootstrapCardBody> bootstrapCardBody(const AppLocalizations& texts, AgentBrand brand,
                                                   const AgentBootstrapState& state);

// The providers the picker offers: all but the one on the main button.
std::vector<AgentLoginProvider> bootstrapOtherLoginProviders(AgentBrand brand);

// Where each chip of the stage strip goes in a row `available` wide: chips
// in order with a chevron before all but the first, wrapped onto further
// lines (a chip keeps its chevron), every line centred. A chip wider than
// the row gets a line of its own.
struct InstallStageLayout {
  struct Chip {
    double x = 0, y = 0;
    // Where its chevron starts; none for the first chip.
    std::optional<double> chevronX;
    bool operator==(const Chip&) const = default;
  };
  std::vector<Chip> chips;
  double height = 0;
};
InstallStageLayout layoutInstallStages(const std::vector<double>& chipWidths, double chipHeight, double chevronWidth,
                                       double lineGap, double available);

// Whether the card shows at all: a ready host shows nothing unless this
// card has shown an actionable or busy state; reset when the key changes.
class BootstrapCardVisibility {
 public:
  bool observe(const AgentBootstrapState& state);
  void reset();

 private:
  std::optional<AgentBootstrapState> first_;
  bool changed_ = false;
  bool shown_ = false;
};

// The name of the CLI in the card: Claude Code for Z.ai, Codex for DeepSeek.
std::string bootstrapCliName(AgentBrand brand, const AppLocalizations& texts);

// " — " and the trimmed e-mail, nothing without one.
std::string bootstrapAccountSuffix(const std::optional<std::string>& email);

}  // namespace vessa
