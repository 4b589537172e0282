/*
 * Checks the English headline and fix for the host offline reasons in one table, first from the
 * two copy functions and then joined as the text of a stale session list.
 */
#include "ui/diagnostics/host_health_copy.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/english_texts.h"
#include "ui/session_list/session_list_regions.h"

namespace vessa::ui {
namespace {

struct CopyCase {
  HostOfflineReason reason;
  std::string headline;
  std::string fix;
};

// The English catalogue's lines for each reason, with the host "Studio".
const std::vector<CopyCase> kEnglishCopy = {
    {HostOfflineReason::asleep, "Mac is asleep or offline \xE2\x80\x94 showing last known sessions",
     "Wake it or plug it in"},
    {HostOfflineReason::appNotRunning, "Vessa Link isn't running on Studio", "Open Vessa Link on the Mac"},
    {HostOfflineReason::remoteLoginOff, "Remote Login is off on Studio",
     "System Settings \xE2\x80\xBA General \xE2\x80\xBA Sharing \xE2\x80\xBA Remote Login"},
    {HostOfflineReason::needsUpdate, "Studio needs an update", "Update from the Mac's menu bar icon"},
};

TEST(HostHealthCopy, each_reason_has_its_headline_naming_the_host_and_its_fix) {
  for (const auto& c : kEnglishCopy) {
    // Only the headline takes the host name. The asleep line has no place for it, so "Studio" must
    // not appear there.
    EXPECT_EQ(hostOfflineHeadline(*test::english, c.reason, "Studio"), c.headline);
    EXPECT_EQ(hostOfflineFix(*test::english, c.reason), c.fix);
  }
}

TEST(HostHealthCopy, the_stale_session_list_shows_headline_and_fix_or_the_plain_notice) {
  for (const auto& c : kEnglishCopy) {
    SessionListFooterState footer;
    footer.stale = true;
    footer.hostName = "Studio";
    footer.offlineReason = c.reason;
    // Headline and fix are one text of two lines, split by a single newline.
    EXPECT_EQ(sessionListOfflineText(*test::english, footer), c.headline + "\n" + c.fix);
  }
  // offlineReason stays unset here. The text is then one line that names neither host nor fix,
  // although hostName is filled in.
  SessionListFooterState unexplained;
  unexplained.stale = true;
  unexplained.hostName = "Studio";
  EXPECT_EQ(sessionListOfflineText(*test::english, unexplained), "Offline \xE2\x80\x94 showing last known sessions");
}

}  // namespace
}  // namespace vessa::ui
