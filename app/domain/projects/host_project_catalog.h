#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/text/json.h"

namespace vessa {

// What the catalog of this computer needs of one stored project row.
struct CatalogProjectRow {
  std::string id;
  std::string machineId;
  std::string name;
  std::string path;
  bool deleted = false;

  bool operator==(const CatalogProjectRow&) const = default;
};

// The objects of a catalog file's JSON array, in file order. Anything else
// (malformed text, another JSON value, elements that are not objects) reads
// as nothing, so an unreadable file is rewritten from the rows alone.
std::vector<Json> readProjectCatalogElements(std::string_view text);

// The catalog after a change of the rows: known elements keep their place
// and their extra keys with this computer's name and path; elements of
// unknown ids stay untouched; those of other hosts, deleted projects,
// repeated ids and ids that are not text go; live local rows not yet listed
// follow in row order.
Json mergeProjectCatalog(const std::vector<Json>& elements, const std::vector<CatalogProjectRow>& rows);

// One element that names a project with text id, name and path.
struct CatalogProjectEntry {
  std::string id;
  std::string name;
  std::string path;

  bool operator==(const CatalogProjectEntry&) const = default;
};
std::vector<CatalogProjectEntry> catalogProjectEntries(const std::vector<Json>& elements);

}  // namespace vessa
