#pragma once

// What the Extensions sheet shows, worked out without GTK: which content
// fills the panel, each kind's list with its notes, and an item's detail.

#include <optional>
#include <string>
#include <vector>

#include "core/async/async_value.h"
#include "domain/agent_extensions/agent_extension_detail.h"
#include "domain/agent_extensions/agent_extension_sources.h"
#include "state/kit/kit_icon.h"

namespace vessa {

class AppLocalizations;

struct ExtensionsTabSpec {
  std::string label;
  KitIcon icon;
  AgentExtensionKind kind;
};
// Skills, Memory, MCP, Plugins.
std::vector<ExtensionsTabSpec> extensionsTabs(const AppLocalizations& texts);

struct ExtensionChip {
  std::string label;
  bool highlighted = false;
  bool operator==(const ExtensionChip&) const = default;
};

struct ExtensionChips {
  std::vector<ExtensionChip> chips;
  // Set when every agent reads the item's place.
  std::optional<std::string> tooltip;
  bool operator==(const ExtensionChips&) const = default;
};
ExtensionChips extensionChips(const AgentExtensionItem& item, const AppLocalizations& texts);

struct ExtensionNotice {
  std::string text;
  std::optional<std::string> secondLine;
  bool operator==(const ExtensionNotice&) const = default;
};

struct ExtensionKindList {
  // Set when there is nothing of the kind; the list is then empty.
  std::optional<ExtensionNotice> empty;
  std::optional<std::string> leadingNote;
  std::vector<AgentExtensionItem> items;
  std::optional<std::string> trailingNote;
  bool operator==(const ExtensionKindList&) const = default;
};
ExtensionKindList extensionKindList(const AgentExtensionInventory& inventory, AgentExtensionKind kind,
                                    const AppLocalizations& texts);

enum class ExtensionsContent { loading, notConnected, detail, lists };
// A reload keeps showing the previous inventory.
ExtensionsContent extensionsContent(const AsyncValue<std::optional<AgentExtensionInventory>>& inventory,
                                    bool itemOpen);

struct ExtensionDetailView {
  // Set while loading or when nothing could be read; the rest is empty then.
  std::optional<ExtensionNotice> notice;
  std::optional<std::string> errorNote;
  std::vector<AgentExtensionFact> facts;
  std::optional<std::string> body;
  bool bodyMonospace = false;
  std::optional<std::string> truncatedNote;
  std::vector<AgentExtensionChild> children;
  std::optional<std::string> emptyNote;
  bool operator==(const ExtensionDetailView&) const = default;
};
ExtensionDetailView extensionDetailView(const AsyncValue<std::optional<AgentExtensionDetail>>& detail,
                                        const AppLocalizations& texts);

// The open tab and item. Back closes an open item first; a new tab closes it.
class ExtensionsPanelState {
 public:
  int selectedTab() const { return selectedTab_; }
  const std::optional<AgentExtensionItem>& openItem() const { return openItem_; }
  void selectTab(int index);
  void open(AgentExtensionItem item) { openItem_ = std::move(item); }
  // True when it closed an item, false when the sheet itself should close.
  bool back();
  // The tab a horizontal swipe of the lists leads to (velocities in pixels
  // per second); none for a slow, mostly vertical or outward swipe, or
  // while an item is open.
  std::optional<int> swipeTarget(double velocityX, double velocityY, int tabCount) const;

 private:
  int selectedTab_ = 0;
  std::optional<AgentExtensionItem> openItem_;
};

}  // namespace vessa
