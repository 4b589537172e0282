/*
 * Formats an instant for the chat in three forms. Each form first goes through knownLocalTime(),
 * which converts to the local zone and filters out unknown times, and then uses the date formats
 * of the catalogue's locale.
 */
#include "state/timeline/chat_time_format.h"

#include <optional>

#include "l10n/gen/app_localizations.h"
#include "l10n/locale_date_formats.h"

namespace vessa {
namespace {

std::optional<WallClockTime> knownLocalTime(const Instant& time) {
  Instant local = time.toLocal();
  // Tested after the conversion, since the zone can move an instant across a year's edge: midnight
  // on 1 January of year 1 in UTC falls in the year before in a zone to the west.
  if (local.year() <= 1) return std::nullopt;
  return WallClockTime{local.year(), local.month(), local.day(), local.hour(), local.minute(), local.second()};
}

}  // namespace

std::string formatChatTimeOfDay(const Instant& time, const AppLocalizations& texts) {
  auto local = knownLocalTime(time);
  if (!local) return {};
  return LocaleDateFormats::forLocale(texts.localeName()).timeOfDay(*local);
}

std::string formatChatFullTimestamp(const Instant& time, const AppLocalizations& texts) {
  auto local = knownLocalTime(time);
  // Returning before the parts are joined keeps an unknown time from becoming a lone space.
  if (!local) return {};
  const auto& formats = LocaleDateFormats::forLocale(texts.localeName());
  return formats.fullDate(*local) + " " + formats.timeOfDay(*local);
}

std::string formatChatDateLabel(const Instant& time, const AppLocalizations& texts) {
  auto local = knownLocalTime(time);
  if (!local) return {};
  return LocaleDateFormats::forLocale(texts.localeName()).shortDate(*local);
}

}  // namespace vessa
