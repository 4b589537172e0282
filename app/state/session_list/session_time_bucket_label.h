#pragma once

#include <string>

namespace vessa {

class AppLocalizations;

// The heading of a time bucket; 6 and above read "Older".
std::string sessionTimeBucketLabel(const AppLocalizations& texts, int bucketIndex);

}  // namespace vessa
