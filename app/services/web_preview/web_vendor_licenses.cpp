#include "services/web_preview/web_vendor_licenses.h"

#include <array>
#include <exception>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/log.h"
#include "core/providers/license_registry.h"
#include "platform/assets.h"

namespace vessa {
namespace {

struct VendorLicense {
  std::string_view package;
  std::string_view asset;
};

constexpr std::array<VendorLicense, 3> kVendorLicenses{{
    {"Mermaid", "mermaid-MIT.txt"},
    {"Redoc", "redoc-MIT.txt"},
    {"Viz.js (Graphviz)", "viz.js-MIT-and-EPL-1.0.txt"},
}};

// Each text on its own: one that cannot be read leaves out only its package.
Task<std::vector<LicenseEntry>> collectWebVendorLicenses() {
  std::vector<LicenseEntry> entries;
  for (const auto& license : kVendorLicenses) {
    std::exception_ptr failure;
    try {
      auto text = co_await loadAssetText("licenses/" + std::string(license.asset));
      entries.push_back({{std::string(license.package)}, std::move(text)});
    } catch (...) {
      failure = std::current_exception();
    }
    if (failure) logFailure("licenses", "read a web bundle notice", failure);
  }
  co_return entries;
}

}  // namespace

void registerWebVendorLicenses() {
  static bool registered = false;
  if (registered) return;
  registered = true;
  LicenseRegistry::addLicense(collectWebVendorLicenses);
}

}  // namespace vessa
