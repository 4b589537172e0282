#pragma once

#include <string>

#include "core/base/instant.h"

namespace vessa {

class AppLocalizations;

// The chat's times in the catalogue's language, in the local zone. A time in
// year 1 or earlier stands for an unknown one: every format answers empty.

// Hour and minute, 12- or 24-hour as the language writes them.
std::string formatChatTimeOfDay(const Instant& time, const AppLocalizations& texts);
// The full date (weekday, day, month, year), a space, and the time of day.
std::string formatChatFullTimestamp(const Instant& time, const AppLocalizations& texts);
// The language's short date, for the timeline's date separators.
std::string formatChatDateLabel(const Instant& time, const AppLocalizations& texts);

}  // namespace vessa
