/*
 * Compares year and month as well as day, since day numbers repeat every month.
 */
#include "domain/timeline/same_chat_day.h"

namespace vessa {

bool sameChatDay(const Instant& a, const Instant& b) {
  return a.year() == b.year() && a.month() == b.month() && a.day() == b.day();
}

}  // namespace vessa
