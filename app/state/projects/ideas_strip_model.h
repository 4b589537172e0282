#pragma once

// The ideas strip above the new-session launcher's composer: a project's
// saved ideas as cards, the pinned ones in a group of their own right above
// a summary row that collapses the strip. Everything the view draws, apart
// from any widget.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/async/future.h"
#include "core/async/task.h"
#include "core/async/timer.h"
#include "core/base/instant.h"
#include "core/memory/weak_ref.h"
#include "core/providers/listenable.h"
#include "core/providers/provider_container.h"
#include "database/tables/ideas.h"
#include "domain/hosts/host_config.h"

namespace vessa {

class AppLocalizations;
class OverlayContext;

inline constexpr int kIdeaCardLines = 6;
// The idea being turned into a session shows more of itself.
inline constexpr int kCreatingIdeaCardLines = 10;
inline constexpr Duration kIdeaAgesRefresh = seconds(30);

struct IdeaCard {
  IdeaRow idea;
  // "idea-" and the idea's id.
  std::string key;
  // The machine whose key seals the idea, by name where it is known.
  std::string hostName;
  // Sealed by a machine this device has no key for: no body to use or pin.
  bool locked = false;
  bool pinned = false;
  // The idea the launcher is turning into a session: highlighted.
  bool creatingSession = false;
  // The body with images as markers, "Untitled idea", or the unlock hint.
  std::string text;
  // The age of the last change, with the local-only mark.
  std::string detail;
  int maxLines = kIdeaCardLines;

  bool operator==(const IdeaCard&) const = default;
};

struct IdeasSummaryRow {
  int ideas = 0;
  int pinned = 0;
  bool collapsed = false;
  std::string text;

  bool operator==(const IdeasSummaryRow&) const = default;
};

struct IdeasStripLayout {
  // Top to bottom; both empty while collapsed.
  std::vector<IdeaCard> others;
  std::vector<IdeaCard> pinned;
  // None while there are no ideas: the strip takes no space.
  std::optional<IdeasSummaryRow> summary;

  bool operator==(const IdeasStripLayout&) const = default;
};

struct IdeasStripInputs {
  // Newest created first, as the project's ideas are listed.
  std::vector<IdeaRow> ideas;
  std::optional<std::string> creatingSessionIdeaId;
  std::vector<HostConfig> hosts;
  std::string installationId;
  bool collapsed = false;
  Instant now = Instant::fromMicrosecondsSinceEpoch(0, true);
};

// The ten most recently pinned count as pinned (every device keeps the same
// ten); they sit oldest edit first, so the latest edit is next to the
// summary row. The others come oldest created first.
IdeasStripLayout ideasStripLayout(const AppLocalizations& texts, const IdeasStripInputs& inputs);

// The name of the host whose id is the idea's key machine, "local"'s for
// this installation, else the key machine's id.
std::string ideaHostName(const IdeaRow& idea, const std::vector<HostConfig>& hosts, const std::string& installationId);

struct IdeaActionChoice {
  std::string label;
  std::string answer;  // "pin" or "delete"
  bool destructive = false;

  bool operator==(const IdeaActionChoice&) const = default;
};

struct IdeaActionsSheet {
  std::string title;
  std::string description;
  std::vector<IdeaActionChoice> actions;

  bool operator==(const IdeaActionsSheet&) const = default;
};

// Pin or unpin for an unlocked idea, then delete for any.
IdeaActionsSheet ideaActionsSheet(const AppLocalizations& texts, const IdeaCard& card);

struct IdeaDeleteQuestion {
  std::string title;
  std::string text;
  std::string confirm;

  bool operator==(const IdeaDeleteQuestion&) const = default;
};
IdeaDeleteQuestion ideaDeleteQuestion(const AppLocalizations& texts, const IdeaRow& idea);

// Follows one project's ideas, the idea being turned into a session, the
// hosts and the collapsed preference; listeners hear of every new layout.
// Main loop only; `container` outlives it.
class IdeasStripModel : public Listenable {
 public:
  using UseIdea = std::function<void(const IdeaRow&)>;

  IdeasStripModel(ProviderContainer& container, std::shared_ptr<const AppLocalizations> texts, std::string projectId,
                  UseIdea useIdea);
  ~IdeasStripModel() override;

  const std::string& projectId() const { return projectId_; }
  const IdeasStripLayout& layout() const { return layout_; }
  // The shown card of the idea, or null.
  const IdeaCard* card(const std::string& ideaId) const;

  // A tap: the launcher's use callback for an unlocked idea, nothing for a
  // locked one.
  void use(const std::string& ideaId);
  // Stores the opposite of the shown collapsed flag for this device.
  Future<void> toggleCollapsed();
  // Asks what to do with the idea and does it: pin or unpin (a warning at
  // the pin limit) or delete after a confirmation (an error bar when that
  // fails). Nothing is done once the strip or the overlay is gone.
  Task<void> openActions(std::string ideaId, std::shared_ptr<OverlayContext> overlays);

  // Builds the layout again; also every half minute, so the ages move on.
  void refresh();

 private:
  static Task<void> runActions(WeakRef<IdeasStripModel> model, IdeaCard card, std::shared_ptr<OverlayContext> overlays);

  ProviderContainer& container_;
  std::shared_ptr<const AppLocalizations> texts_;
  std::string projectId_;
  UseIdea useIdea_;
  IdeasStripLayout layout_;
  std::vector<ProviderSubscription> watching_;
  Timer ages_;
  WeakRefFactory<IdeasStripModel> weak_{this};
};

}  // namespace vessa
