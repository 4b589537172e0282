/*
 * Turns inventories, item details and async states into plain values the Extensions sheet can
 * draw, with all wording taken from the localizations. The free functions keep no state: each maps
 * its arguments to tabs, chips, a list, a content choice or a detail view. The selected tab and
 * the open item live in ExtensionsPanelState, and whether an item is open is passed to the content
 * choice as a flag.
 */
#include "state/agent_extensions/agent_extensions_panel_model.h"

#include <cmath>

#include "core/text/ascii_text.h"
#include "l10n/gen/app_localizations.h"

namespace vessa {

std::vector<ExtensionsTabSpec> extensionsTabs(const AppLocalizations& texts) {
  return {
      {std::string(texts.extensionsSkills()), KitIcon::lightbulb, AgentExtensionKind::skill},
      {std::string(texts.extensionsTabMemory()), KitIcon::psychology, AgentExtensionKind::memory},
      {std::string(texts.extensionsTabMcp()), KitIcon::storage, AgentExtensionKind::mcp},
      {std::string(texts.extensionsTabPlugins()), KitIcon::extension, AgentExtensionKind::plugin},
  };
}

// Chips come in a fixed order: scope, then root, then one per brand. Other scopes and roots add no
// chip, so an item may show brands alone.
ExtensionChips extensionChips(const AgentExtensionItem& item, const AppLocalizations& texts) {
  ExtensionChips chips;
  if (item.scope == AgentExtensionScope::project) chips.chips.push_back({std::string(texts.extensionsScopeProject()), true});
  if (item.scope == AgentExtensionScope::builtin) chips.chips.push_back({std::string(texts.extensionsScopeBuiltin()), false});
  if (item.root == AgentExtensionRoot::windows) chips.chips.push_back({std::string(texts.extensionsRootWindows()), true});
  for (auto& brand : agentBrandsFor(item.harnesses)) chips.chips.push_back({std::move(brand), false});
  if (item.harnesses.size() == 7) chips.tooltip = std::string(texts.extensionsSharedLocation());
  return chips;
}

ExtensionKindList extensionKindList(const AgentExtensionInventory& inventory, AgentExtensionKind kind,
                                    const AppLocalizations& texts) {
  ExtensionKindList list;
  const bool mcp = kind == AgentExtensionKind::mcp;
  list.items = inventory.ofKind(kind);
  // Returns before the notes are set, so for MCP the remark about Pi moves into the second line of
  // the notice instead of the trailing note.
  if (list.items.empty()) {
    list.empty = ExtensionNotice{std::string(texts.extensionsEmpty()),
                                 mcp ? std::optional<std::string>(texts.extensionsPiNoMcp()) : std::nullopt};
    return list;
  }
  if (!inventory.complete) list.leadingNote = std::string(texts.extensionsIncomplete());
  if (mcp) list.trailingNote = std::string(texts.extensionsPiNoMcp());
  return list;
}

ExtensionsContent extensionsContent(const AsyncValue<std::optional<AgentExtensionInventory>>& inventory,
                                    bool itemOpen) {
  // There are two layers: a null pointer means no value has arrived yet, an empty optional means
  // the scan ended without an inventory. Checking the value before isLoading keeps the old lists
  // on screen during a reload.
  const auto* value = inventory.valueOrNull();
  if (!value) return inventory.isLoading() ? ExtensionsContent::loading : ExtensionsContent::notConnected;
  if (!*value) return ExtensionsContent::notConnected;
  return itemOpen ? ExtensionsContent::detail : ExtensionsContent::lists;
}

ExtensionDetailView extensionDetailView(const AsyncValue<std::optional<AgentExtensionDetail>>& detail,
                                        const AppLocalizations& texts) {
  ExtensionDetailView view;
  const auto* value = detail.valueOrNull();
  if (!value && detail.isLoading()) {
    view.notice = ExtensionNotice{std::string(texts.extensionsDetailLoading()), std::nullopt};
    return view;
  }
  // Covers both a read that ended in an error (null pointer) and one that finished with nothing
  // (empty optional).
  if (!value || !*value) {
    view.notice = ExtensionNotice{std::string(texts.extensionsDetailUnreadable()), std::nullopt};
    return view;
  }
  const auto& read = **value;
  view.errorNote = read.error;
  view.facts = read.facts;
  // A body of whitespace alone counts as absent, and then the truncation note is left out too. Any
  // language other than markdown is shown in monospace.
  if (read.body && !trimAsciiSpace(*read.body).empty()) {
    view.body = read.body;
    view.bodyMonospace = read.bodyLanguage != "markdown";
    if (read.truncated) view.truncatedNote = std::string(texts.extensionsDetailTruncated());
  }
  view.children = read.children;
  // Tested on the view, not on the detail, so a whitespace-only body without facts, children or an
  // error ends up with the empty note.
  if (!view.body && view.facts.empty() && view.children.empty() && !view.errorNote) {
    view.emptyNote = std::string(texts.extensionsDetailEmpty());
  }
  return view;
}

void ExtensionsPanelState::selectTab(int index) {
  selectedTab_ = index;
  openItem_.reset();
}

std::optional<int> ExtensionsPanelState::swipeTarget(double velocityX, double velocityY, int tabCount) const {
  constexpr double kMinimumSpeed = 400;
  // With 500 across and 300 down the swipe is ignored, since 500 is less than twice 300; with 500
  // and 200 it counts.
  if (openItem_ || std::abs(velocityX) < kMinimumSpeed || std::abs(velocityX) < 2 * std::abs(velocityY)) {
    return std::nullopt;
  }
  // A leftward swipe has a negative velocity and leads to the next tab: -500 on tab 1 of 4 gives
  // 2. The ends do not wrap, so the same swipe on tab 3 gives none.
  const int next = selectedTab_ + (velocityX < 0 ? 1 : -1);
  if (next < 0 || next >= tabCount) return std::nullopt;
  return next;
}

bool ExtensionsPanelState::back() {
  if (!openItem_) return false;
  openItem_.reset();
  return true;
}

}  // namespace vessa
