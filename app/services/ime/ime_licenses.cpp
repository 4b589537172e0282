#include "services/ime/ime_licenses.h"

#include <array>
#include <exception>
#include <string_view>

#include "core/base/log.h"
#include "core/providers/license_registry.h"
#include "platform/assets.h"

namespace vessa {
namespace {

struct ImeLicense {
  std::string_view package;
  std::string_view asset;
};

constexpr std::array<ImeLicense, 10> kImeLicenses{{
    {"librime (RIME engine)", "librime-BSD-3-Clause.txt"},
    {"glog", "glog-BSD-3-Clause.txt"},
    {"leveldb", "leveldb-BSD-3-Clause.txt"},
    {"yaml-cpp", "yaml-cpp-MIT.txt"},
    {"OpenCC", "opencc-Apache-2.0.txt"},
    {"marisa-trie", "marisa-trie-dual-BSD-2-or-LGPL.txt"},
    {"Boost", "Boost-1.0.txt"},
    {"mozc dictionary (IPADIC / NAIST)", "mozc-dictionary-BSD-3-and-IPADIC-NAIST.txt"},
    {"RIME data: luna_pinyin / prelude / essay", "rime-data-LGPL-3.0.txt"},
    {"RIME data: luna_pinyin / prelude / essay", "GPL-3.0.txt"},
}};

// In the table's order; a text that cannot be read ends the list there, so
// the page keeps the notices before it.
Task<std::vector<LicenseEntry>> collectImeLicenses() {
  std::vector<LicenseEntry> entries;
  for (const auto& license : kImeLicenses) {
    try {
      auto text = co_await loadAssetText("licenses/" + std::string(license.asset));
      entries.push_back({{std::string(license.package)}, std::move(text)});
    } catch (...) {
      logFailure("licenses", "read an input-method notice", std::current_exception());
      break;
    }
  }
  co_return entries;
}

}  // namespace

void registerImeLicenses() {
  static bool registered = false;
  if (registered) return;
  registered = true;
  LicenseRegistry::addLicense(collectImeLicenses);
}

}  // namespace vessa
