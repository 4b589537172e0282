/*
 * Gathers licence notices by awaiting the registered collectors one after another and joining what
 * they return.
 */
#include "core/providers/license_registry.h"

#include <exception>

#include "core/base/log.h"

namespace vessa {
namespace {

std::vector<LicenseCollector>& collectors() {
  static std::vector<LicenseCollector> registered;
  return registered;
}

}  // namespace

void LicenseRegistry::addLicense(LicenseCollector collector) { collectors().push_back(std::move(collector)); }

Task<std::vector<LicenseEntry>> LicenseRegistry::collect() {
  std::vector<LicenseEntry> entries;
  // The loop suspends at each await, when addLicense() may grow the shared list; iterating a copy
  // keeps the iterators valid.
  auto registered = collectors();
  for (auto& collector : registered) {
    std::exception_ptr failure;
    try {
      auto found = co_await collector();
      entries.insert(entries.end(), found.begin(), found.end());
    } catch (...) {
      failure = std::current_exception();
    }
    if (failure) logFailure("licenses", "notice unreadable", failure);
  }
  co_return entries;
}

}  // namespace vessa
