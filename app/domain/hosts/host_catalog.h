#pragma once

#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace vessa {

// One project a host lists in its ~/.vessalink/catalog.json.
struct HostCatalogEntry {
  std::string id;
  std::string name;
  std::string path;

  bool operator==(const HostCatalogEntry&) const = default;
};

// Why a catalog was refused. The reason is fixed text: the payload may be
// another file altogether (a key), so none of it may reach a log line.
struct HostCatalogRefused {
  std::string reason;

  bool operator==(const HostCatalogRefused&) const = default;
};

using HostCatalogParse = std::variant<std::vector<HostCatalogEntry>, HostCatalogRefused>;

// A JSON array of objects. A number or a boolean is taken as its text; an
// entry without a usable id or path (absent, null or empty) is skipped, as
// it names no project; an absent or null name is empty.
HostCatalogParse parseHostCatalog(std::string_view payload);

}  // namespace vessa
