#include "domain/browser/browser_tab_policy.h"

#include <algorithm>
#include <utility>

#include "domain/browser/web_uri.h"

namespace vessa {
namespace {

bool isDottedNumeric(const std::string& host) {
  return !host.empty() && std::ranges::all_of(host, [](char c) { return (c >= '0' && c <= '9') || c == '.'; });
}

bool isInteger(const std::string& text) {
  std::size_t start = (!text.empty() && (text[0] == '+' || text[0] == '-')) ? 1 : 0;
  if (start == text.size()) return false;
  return std::all_of(text.begin() + static_cast<std::ptrdiff_t>(start), text.end(),
                     [](char c) { return c >= '0' && c <= '9'; });
}

std::optional<std::string> faviconOriginFor(const std::string& url, const std::string& hostId) {
  // Through a host the page's origin is the tunnel's, whose icon means nothing.
  if (!hostId.empty()) return std::nullopt;
  const auto uri = parseWebUri(url);
  if (!uri || (uri->scheme != "http" && uri->scheme != "https") || !uri->hasAuthority || uri->host.empty()) {
    return std::nullopt;
  }
  std::string origin = uri->scheme + "://";
  origin += uri->host.find(':') != std::string::npos ? "[" + uri->host + "]" : uri->host;
  const int defaultPort = uri->scheme == "http" ? 80 : 443;
  if (uri->port >= 0 && uri->port != defaultPort) origin += ":" + std::to_string(uri->port);
  return origin;
}

void addLoading(BrowserTabsModel& model, const std::string& key) {
  if (!model.isLoading(key)) model.loadingSiteKeys.push_back(key);
}

void removeLoading(BrowserTabsModel& model, const std::optional<std::string>& key) {
  if (!key) return;
  std::erase(model.loadingSiteKeys, *key);
}

BrowserTab* mutableTab(BrowserTabsModel& model, const std::string& key) {
  auto found = std::ranges::find(model.tabs, key, &BrowserTab::siteKey);
  return found == model.tabs.end() ? nullptr : &*found;
}

void releaseSlotOfTabs(BrowserTabsModel& model, int slotId) {
  for (auto& tab : model.tabs) {
    if (tab.slotId == slotId) tab.slotId.reset();
  }
}

BrowserTabTransition unchanged(const BrowserTabsModel& model) { return {.model = model}; }

// One step of the policy over a copy of the model.
class Step {
 public:
  Step(int maxSlots, std::int64_t now) : maxSlots_(maxSlots), now_(now) {}

  BrowserTabTransition operator()(const BrowserTabsModel& model, const tab_event::ActivateTab& event) const {
    return activate(model, event.siteKey);
  }

  BrowserTabTransition operator()(const BrowserTabsModel& model, const tab_event::AllocateSlot&) const {
    BrowserTabTransition out{.model = model};
    const auto [id, generation] = acquire(out, std::nullopt);
    out.model.activeSiteKey.reset();
    out.allocated = SlotAllocation{id, generation};
    return out;
  }

  BrowserTabTransition operator()(const BrowserTabsModel& model, const tab_event::LoadStarted& event) const {
    return setLoading(model, event.slotId, event.generation, true);
  }

  BrowserTabTransition operator()(const BrowserTabsModel& model, const tab_event::Loaded& event) const {
    return setLoading(model, event.slotId, event.generation, false);
  }

  BrowserTabTransition operator()(const BrowserTabsModel& model, const tab_event::MainFrameFinished& event) const {
    const WebSlot* slot = model.slotFor(event.slotId);
    if (slot == nullptr || slot->generation != event.generation) return unchanged(model);
    const std::string key = siteKeyForUri(event.originalHostUrl.value_or(event.url), event.hostId);
    const auto favicon = faviconOriginFor(event.url, event.hostId);
    const std::optional<std::string> previousKey = slot->siteKey;

    BrowserTabTransition out{.model = model};
    auto& next = out.model;
    std::optional<BrowserTab> existing;
    if (auto found = std::ranges::find(next.tabs, key, &BrowserTab::siteKey); found != next.tabs.end()) {
      existing = std::move(*found);
      next.tabs.erase(found);
    }
    // The slot has moved on to another site: the tab it showed goes cold.
    releaseSlotOfTabs(next, event.slotId);

    BrowserTab tab;
    if (existing) {
      tab = *existing;
      if (event.title) tab.title = event.title;
    } else {
      tab.siteKey = key;
      tab.title = event.title;
    }
    tab.lastCommittedUrl = event.url;
    tab.restorableUrl = event.url;
    tab.faviconOrigin = favicon;
    tab.hostId = event.hostId;
    tab.originalHostUrl = event.originalHostUrl;
    tab.lastActiveAtMs = now_;
    tab.slotId = event.slotId;
    tab.crashed = false;
    next.tabs.push_back(std::move(tab));

    if (existing && existing->slotId && *existing->slotId != event.slotId) {
      const int other = *existing->slotId;
      std::erase_if(next.slots, [other](const WebSlot& s) { return s.id == other; });
      out.disposeSlotIds.push_back(other);
    }
    for (auto& each : next.slots) {
      if (each.id == event.slotId) {
        each.tier = SlotTier::live;
        each.siteKey = key;
        each.lastUsedAtMs = now_;
      } else {
        each.tier = SlotTier::warm;
      }
    }
    removeLoading(next, previousKey);
    removeLoading(next, key);
    next.activeSiteKey = key;
    return out;
  }

  BrowserTabTransition operator()(const BrowserTabsModel& model, const tab_event::ScrollCaptured& event) const {
    if (model.tabFor(event.siteKey) == nullptr) return unchanged(model);
    BrowserTabTransition out{.model = model};
    mutableTab(out.model, event.siteKey)->scrollY = event.scrollY;
    return out;
  }

  BrowserTabTransition operator()(const BrowserTabsModel& model, const tab_event::SlotCrashed& event) const {
    const WebSlot* slot = model.slotFor(event.slotId);
    if (slot == nullptr) return unchanged(model);
    BrowserTabTransition out{.model = model};
    auto& next = out.model;
    for (auto& tab : next.tabs) {
      if (tab.slotId == event.slotId) {
        tab.crashed = true;
        tab.slotId.reset();
      }
    }
    removeLoading(next, slot->siteKey);
    std::erase_if(next.slots, [&](const WebSlot& s) { return s.id == event.slotId; });
    out.disposeSlotIds.push_back(event.slotId);
    return out;
  }

  BrowserTabTransition operator()(const BrowserTabsModel& model, const tab_event::CloseTab& event) const {
    const BrowserTab* closing = model.tabFor(event.siteKey);
    if (closing == nullptr) return unchanged(model);
    const std::optional<int> closedSlot = closing->slotId;
    BrowserTabsModel next = model;
    std::erase_if(next.tabs, [&](const BrowserTab& tab) { return tab.siteKey == event.siteKey; });
    if (closedSlot) std::erase_if(next.slots, [&](const WebSlot& s) { return s.id == *closedSlot; });
    if (next.activeSiteKey == event.siteKey) next.activeSiteKey.reset();
    removeLoading(next, event.siteKey);

    std::vector<int> disposed;
    if (closedSlot) disposed.push_back(*closedSlot);
    if (next.activeSiteKey || next.tabs.empty()) return {.model = std::move(next), .disposeSlotIds = disposed};

    // The most recently active tab takes the screen, the first on a tie.
    const BrowserTab* successor = &next.tabs.front();
    for (const auto& tab : next.tabs) {
      if (tab.lastActiveAtMs > successor->lastActiveAtMs) successor = &tab;
    }
    const std::string successorKey = successor->siteKey;
    BrowserTabTransition out = activate(std::move(next), successorKey);
    disposed.insert(disposed.end(), out.disposeSlotIds.begin(), out.disposeSlotIds.end());
    out.disposeSlotIds = std::move(disposed);
    return out;
  }

  BrowserTabTransition operator()(const BrowserTabsModel& model, const tab_event::CloseOtherTabs& event) const {
    const BrowserTab* kept = model.tabFor(event.siteKey);
    if (kept == nullptr) return unchanged(model);
    std::vector<int> disposed;
    BrowserTabsModel alone{.tabs = {*kept}, .nextSlotId = model.nextSlotId};
    for (const auto& slot : model.slots) {
      if (slot.id == kept->slotId) {
        alone.slots.push_back(slot);
      } else {
        disposed.push_back(slot.id);
      }
    }
    // A slot id that names no slot would break the invariant: treat as cold.
    if (alone.slots.empty()) alone.tabs.front().slotId.reset();
    BrowserTabTransition out = activate(std::move(alone), event.siteKey);
    disposed.insert(disposed.end(), out.disposeSlotIds.begin(), out.disposeSlotIds.end());
    out.disposeSlotIds = std::move(disposed);
    return out;
  }

  BrowserTabTransition operator()(const BrowserTabsModel& model, const tab_event::CloseAll&) const {
    BrowserTabTransition out{.model = {.nextSlotId = model.nextSlotId}};
    for (const auto& slot : model.slots) out.disposeSlotIds.push_back(slot.id);
    return out;
  }

  BrowserTabTransition operator()(const BrowserTabsModel& model, const tab_event::GoHome&) const {
    BrowserTabTransition out{.model = model};
    for (auto& slot : out.model.slots) slot.tier = SlotTier::warm;
    out.model.activeSiteKey.reset();
    return out;
  }

  BrowserTabTransition operator()(const BrowserTabsModel& model, const tab_event::Backgrounded&) const {
    return makeCold(model, [](const WebSlot& slot) { return slot.tier == SlotTier::warm; });
  }

  BrowserTabTransition operator()(const BrowserTabsModel& model, const tab_event::MemoryPressure&) const {
    return makeCold(model, [](const WebSlot&) { return true; });
  }

 private:
  // Every slot goes warm; the acquired one is new (below the bound) or the
  // least recently used, recycled under its id with the next generation.
  std::pair<int, int> acquire(BrowserTabTransition& out, const std::optional<std::string>& siteKey) const {
    auto& model = out.model;
    for (auto& slot : model.slots) slot.tier = SlotTier::warm;
    if (static_cast<int>(model.slots.size()) < maxSlots_) {
      const int id = model.nextSlotId++;
      model.slots.push_back(WebSlot{.id = id, .generation = 0, .siteKey = siteKey, .tier = SlotTier::live,
                                    .lastUsedAtMs = now_});
      return {id, 0};
    }
    auto oldest = std::ranges::min_element(model.slots, {}, &WebSlot::lastUsedAtMs);
    removeLoading(model, oldest->siteKey);
    releaseSlotOfTabs(model, oldest->id);
    oldest->generation += 1;
    oldest->tier = SlotTier::live;
    oldest->lastUsedAtMs = now_;
    oldest->siteKey = siteKey;
    out.disposeSlotIds.push_back(oldest->id);
    return {oldest->id, oldest->generation};
  }

  // Takes its own copy: callers that built one hand it over.
  BrowserTabTransition activate(BrowserTabsModel model, const std::string& key) const {
    BrowserTab* tab = mutableTab(model, key);
    if (tab == nullptr) return {.model = std::move(model)};
    if (tab->slotId && model.slotFor(*tab->slotId) != nullptr) {
      const int id = *tab->slotId;
      tab->lastActiveAtMs = now_;
      for (auto& slot : model.slots) {
        if (slot.id == id) {
          slot.tier = SlotTier::live;
          slot.lastUsedAtMs = now_;
        } else {
          slot.tier = SlotTier::warm;
        }
      }
      model.activeSiteKey = key;
      return {.model = std::move(model)};
    }
    const std::optional<std::string> restorable = tab->restorableUrl;
    BrowserTabTransition out{.model = std::move(model)};
    auto& next = out.model;
    const auto [id, generation] = acquire(out, key);
    BrowserTab* held = mutableTab(next, key);
    held->lastActiveAtMs = now_;
    held->slotId = id;
    held->crashed = false;
    addLoading(next, key);
    next.activeSiteKey = key;
    out.load = SlotLoad{id, generation, restorable};
    return out;
  }

  BrowserTabTransition setLoading(const BrowserTabsModel& model, int slotId, int generation, bool loading) const {
    const WebSlot* slot = model.slotFor(slotId);
    if (slot == nullptr || slot->generation != generation || !slot->siteKey) return unchanged(model);
    if (model.isLoading(*slot->siteKey) == loading) return unchanged(model);
    BrowserTabTransition out{.model = model};
    if (loading) {
      addLoading(out.model, *slot->siteKey);
    } else {
      removeLoading(out.model, slot->siteKey);
    }
    return out;
  }

  template <class Drops>
  BrowserTabTransition makeCold(const BrowserTabsModel& model, Drops drops) const {
    BrowserTabTransition out{.model = model};
    auto& next = out.model;
    for (const auto& slot : model.slots) {
      if (!drops(slot)) continue;
      out.disposeSlotIds.push_back(slot.id);
      releaseSlotOfTabs(next, slot.id);
      removeLoading(next, slot.siteKey);
    }
    if (out.disposeSlotIds.empty()) return unchanged(model);
    std::erase_if(next.slots, drops);
    return out;
  }

  int maxSlots_;
  std::int64_t now_;
};

}  // namespace

std::string siteKeyForUri(const std::string& uri, const std::string& hostId) {
  const auto parsed = parseWebUri(uri);
  const std::string host = parsed ? parsed->host : std::string();
  if (!hostId.empty()) {
    // Unknown schemes without a port count as port 0.
    const int port = parsed ? std::max(parsed->effectivePort(), 0) : 0;
    return hostId + ":" + host + ":" + std::to_string(port);
  }
  if (host == "localhost") return host;
  if (host.find(':') != std::string::npos) return host;
  if (isDottedNumeric(host)) return host;
  // The parser already lower-cased the registered name.
  if (host.starts_with("www.")) return host.substr(4);
  return host;
}

bool isTunnelSiteKey(const std::string& key) {
  const auto first = key.find(':');
  const auto last = key.rfind(':');
  if (first == std::string::npos || first == 0 || first == last) return false;
  if (!isInteger(key.substr(last + 1))) return false;
  // An IPv6 literal has colons too, and a last group that may read as a number.
  const auto literal = parseWebUri("http://[" + key + "]");
  return !(literal && literal->host == key);
}

std::string siteLabelForKey(const std::string& key) {
  if (!isTunnelSiteKey(key)) return key;
  return key.substr(key.find(':') + 1);
}

const BrowserTab* BrowserTabsModel::tabFor(const std::string& siteKey) const {
  auto found = std::ranges::find(tabs, siteKey, &BrowserTab::siteKey);
  return found == tabs.end() ? nullptr : &*found;
}

const WebSlot* BrowserTabsModel::slotFor(int id) const {
  auto found = std::ranges::find(slots, id, &WebSlot::id);
  return found == slots.end() ? nullptr : &*found;
}

bool BrowserTabsModel::isLoading(const std::string& siteKey) const {
  return std::ranges::find(loadingSiteKeys, siteKey) != loadingSiteKeys.end();
}

BrowserTabPolicy::BrowserTabPolicy(int maxSlots) : maxSlots_(std::max(maxSlots, 1)) {}

BrowserTabTransition BrowserTabPolicy::apply(const BrowserTabsModel& model, const BrowserTabEvent& event,
                                             std::int64_t nowMs) const {
  const Step step(maxSlots_, nowMs);
  return std::visit([&](const auto& each) { return step(model, each); }, event);
}

}  // namespace vessa
