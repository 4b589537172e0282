/*
 * Keeps a process-wide table from connection id to datagram link. It owns a share of each link
 * until that link is unregistered, and it has no lock of its own.
 */
#include "services/virtual_display/vd_datagram_registry.h"

#include <map>

#include "core/base/errors.h"

namespace vessa {
namespace {

// The transparent comparison lets lookup() search by string_view without building a string.
std::map<std::string, std::shared_ptr<VdDatagramLink>, std::less<>>& links() {
  static std::map<std::string, std::shared_ptr<VdDatagramLink>, std::less<>> map;
  return map;
}

}  // namespace

void VdDatagramRegistry::registerLink(const std::shared_ptr<VdDatagramLink>& link) {
  if (!link) throw ArgumentError("No video datagram link");
  const std::string& id = link->connectionId();
  if (id.empty() || id.size() > kMaxConnectionIdBytes) throw ArgumentError("Invalid video datagram connection ID");
  // An existing entry is left untouched, so registering the same link twice does nothing.
  auto [entry, inserted] = links().try_emplace(id, link);
  if (!inserted && entry->second != link) throw StateError("Video datagram connection ID already registered");
}

void VdDatagramRegistry::unregisterLink(const std::shared_ptr<VdDatagramLink>& link) {
  if (!link) return;
  const auto entry = links().find(link->connectionId());
  // Comparing the link too keeps one from removing another registered under the same id.
  if (entry != links().end() && entry->second == link) links().erase(entry);
}

std::shared_ptr<VdDatagramLink> VdDatagramRegistry::lookup(std::string_view connectionId) {
  const auto entry = links().find(connectionId);
  return entry == links().end() ? nullptr : entry->second;
}

}  // namespace vessa
