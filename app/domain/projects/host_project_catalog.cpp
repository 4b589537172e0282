#include "domain/projects/host_project_catalog.h"

#include <exception>
#include <map>
#include <set>

namespace vessa {
namespace {

constexpr char kThisComputer[] = "local";

bool isStringAt(const Json& element, const char* key) {
  const auto found = element.find(key);
  return found != element.end() && found->is_string();
}

}  // namespace

std::vector<Json> readProjectCatalogElements(std::string_view text) {
  std::vector<Json> elements;
  try {
    const Json parsed = parseJson(text);
    if (!parsed.is_array()) return {};
    for (const auto& element : parsed) {
      if (element.is_object()) elements.push_back(element);
    }
  } catch (const std::exception&) {
    // A damaged file counts as an empty catalog; the next rewrite repairs it.
    return {};
  }
  return elements;
}

Json mergeProjectCatalog(const std::vector<Json>& elements, const std::vector<CatalogProjectRow>& rows) {
  std::map<std::string, const CatalogProjectRow*> byId;
  for (const auto& row : rows) byId.emplace(row.id, &row);
  Json merged = Json::array();
  std::set<std::string> met;
  for (const auto& element : elements) {
    if (!isStringAt(element, "id")) continue;
    const std::string id = element["id"].get<std::string>();
    if (!met.insert(id).second) continue;
    const auto row = byId.find(id);
    if (row == byId.end()) {
      merged.push_back(element);
      continue;
    }
    if (row->second->machineId != kThisComputer || row->second->deleted) continue;
    Json kept = element;
    kept["name"] = row->second->name;
    kept["path"] = row->second->path;
    merged.push_back(std::move(kept));
  }
  for (const auto& row : rows) {
    if (row.machineId != kThisComputer || row.deleted || met.contains(row.id)) continue;
    met.insert(row.id);
    Json added = Json::object();
    added["id"] = row.id;
    added["name"] = row.name;
    added["path"] = row.path;
    merged.push_back(std::move(added));
  }
  return merged;
}

std::vector<CatalogProjectEntry> catalogProjectEntries(const std::vector<Json>& elements) {
  std::vector<CatalogProjectEntry> entries;
  for (const auto& element : elements) {
    if (!isStringAt(element, "id") || !isStringAt(element, "name") || !isStringAt(element, "path")) continue;
    entries.push_back({element["id"].get<std::string>(), element["name"].get<std::string>(),
                       element["path"].get<std::string>()});
  }
  return entries;
}

}  // namespace vessa
