#pragma once

#include <functional>
#include <string>
#include <vector>

#include "core/async/task.h"

namespace vessa {

// One notice the licences page shows: the packages it covers and its text,
// line breaks kept.
struct LicenseEntry {
  std::vector<std::string> packages;
  std::string text;
};

// Notices are read only when the licences page asks, so registering one at
// start costs nothing.
using LicenseCollector = std::function<Task<std::vector<LicenseEntry>>()>;

// The application's notice texts besides those of its libraries. Main thread
// only. Process-wide on purpose: the notices belong to the executable and are
// registered at launch, before any provider container exists.
class LicenseRegistry {
 public:
  static void addLicense(LicenseCollector collector);
  // Every registered notice, in registration order; a collector that fails
  // is skipped and logged, so one missing asset does not empty the page.
  static Task<std::vector<LicenseEntry>> collect();
};

}  // namespace vessa
