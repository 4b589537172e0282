#include "domain/hosts/host_catalog.h"

#include "core/base/errors.h"
#include "core/text/json.h"

namespace vessa {
namespace {

std::string textForm(const Json& object, const char* key) {
  const auto found = object.find(key);
  if (found == object.end() || found->is_null()) return {};
  if (found->is_string()) return found->get<std::string>();
  return toJsonText(*found);
}

}  // namespace

HostCatalogParse parseHostCatalog(std::string_view payload) {
  Json parsed;
  try {
    parsed = parseJson(payload);
  } catch (const FormatError&) {
    return HostCatalogRefused{"not valid JSON"};
  }
  if (!parsed.is_array()) return HostCatalogRefused{"not a JSON array"};
  std::vector<HostCatalogEntry> entries;
  entries.reserve(parsed.size());
  for (std::size_t index = 0; index < parsed.size(); ++index) {
    const Json& element = parsed[index];
    if (!element.is_object()) return HostCatalogRefused{"element " + std::to_string(index) + " is not an object"};
    HostCatalogEntry entry{textForm(element, "id"), textForm(element, "name"), textForm(element, "path")};
    if (entry.id.empty() || entry.path.empty()) continue;
    entries.push_back(std::move(entry));
  }
  return entries;
}

}  // namespace vessa
