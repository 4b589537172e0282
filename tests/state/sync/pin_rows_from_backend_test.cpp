/*
 * Takes pinned paths, pinned links and the browser landing through upload, acknowledgement and
 * merge, with two signed-in devices writing to one account and one local database being checked.
 * Pinned paths are settled by their time stamps, while links and the landing are pushed with an
 * expected version and come back with a higher one. Answers to pushes become acknowledgements
 * through answered(), and listed rows become the structs to apply through pinnedLinkOf and
 * landingOf. An acknowledgement has to describe the local state that was pushed, so the tests read
 * the revision or the rows before uploading.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "core/text/json.h"
#include "database/app_database.h"
#include "database/row_queries.h"
#include "state/sync/account_rows_fixture.h"

namespace vessa {
namespace {

using test::jsonColumnText;
using test::serverTime;

// Pinned paths, pinned links and the browser's landing against the rows the
// backend's functions write and its tables list.
class PinRowsFromBackendTest : public test::AccountRowsTest {
 protected:
  void uploadPins(SupabaseClient& device, const std::vector<PinnedPathRow>& pins) {
    for (const auto& pin : pins) uploadPin(device, pin, pin.pinnedAt.toUtc().toIso8601());
  }
  // The stamp is a separate text so that a test can write it in another zone or move it without
  // touching the pin; pin.pinnedAt itself is not sent from here. The opened path is not sent
  // either, which is why another device has to supply it when merging. Absent optionals go out as
  // explicit nulls.
  void uploadPin(SupabaseClient& device, const PinnedPathRow& pin, const std::string& pinnedAt) {
    Json params{{"p_id", pin.id},
                {"p_project_id", pin.projectId},
                {"p_host_id", pin.hostId},
                {"p_scope", pin.scope},
                {"p_session_kind", pin.sessionKind ? Json(*pin.sessionKind) : Json()},
                {"p_session_id", pin.sessionId ? Json(*pin.sessionId) : Json()},
                {"p_is_dir", pin.isDir},
                {"p_sealed_meta", pin.sealedMeta},
                {"p_sealed_key_version", pin.sealedKeyVersion},
                {"p_pin_rank", pin.pinRank},
                {"p_pinned_at", pinnedAt},
                {"p_deleted_at", pin.deletedAt ? Json(pin.deletedAt->toUtc().toIso8601()) : Json()}};
    // The answer is dropped, so an upload that loses to a later stamp shows up at the next merge
    // and not here.
    run(device.rpc("upsert_pinned_path", std::move(params)));
  }
  // Reads the table directly, so unpinned rows are found too; the end of the pins test needs that.
  PinnedPathRow pin(const std::string& id) {
    return firstRow(run(store().select(database().pinnedPaths(),
                                       matching("user_id = ? AND id = ?", {SqlValue(userId_), SqlValue(id)}))))
        .value();
  }
  // The default stands for a merge in which nothing could be opened, so the rows arrive without
  // their paths.
  void mergePins(SupabaseClient& device, OpenedPinnedPaths opened = {}) {
    run(database().mergeCloudPinnedPaths(userId_, serverRows(device, "pinned_paths"), std::move(opened)));
  }

  // The expected version is the one the device last saw. A push that expects 1 comes back as
  // version 2.
  Json pushLink(SupabaseClient& device, const std::string& id, const Json& sealed, std::int64_t expected,
                const std::string& origin) {
    Json params{{"p_id", id},
                {"p_content_sealed", sealed},
                {"p_expected_version", expected},
                {"p_recipient_epoch", 1},
                {"p_origin_installation_id", origin}};
    return run(device.rpc("upsert_pinned_link", std::move(params)));
  }
  // A push's answer as the acknowledgement of a link or of the landing.
  template <class Acknowledgement>
  Acknowledgement answered(std::int64_t revision, const Json& sealed, const Json& answer) {
    const JsonObjectReader fields(answer, "answer");
    Acknowledgement acknowledged;
    acknowledged.userId = userId_;
    // The local revision that was pushed, not the current one; a mismatch tells the database that
    // the row changed in the meantime.
    acknowledged.revision = revision;
    // Taken from what was sent and not from the answer, as the same JSON text that the local row
    // keeps once the push is settled.
    acknowledged.contentSealed = toJsonText(sealed);
    acknowledged.originInstallationId = fields.optionalString("origin_installation_id");
    acknowledged.recipientEpoch = fields.requireInt("recipient_epoch");
    // An answer has to carry updated_at; the value is used without a fallback.
    acknowledged.updatedAt = *serverTime(fields, "updated_at");
    acknowledged.version = fields.requireInt("version");
    return acknowledged;
  }
  PinnedLinkAcknowledgement linkAnswer(const std::string& id, std::int64_t revision, const Json& sealed,
                                       const Json& answer) {
    // The shared part fills the fields that both kinds of acknowledgement have. The id is added
    // here because the landing has none: there is one per account.
    auto acknowledged = answered<PinnedLinkAcknowledgement>(revision, sealed, answer);
    acknowledged.id = id;
    return acknowledged;
  }

  Json pushLanding(SupabaseClient& device, std::int64_t expected, const std::string& url, const std::string& origin) {
    // The envelope and the expected version come from the same number, so the two cannot disagree.
    Json params{{"p_content_sealed", landingEnvelope(expected, url)},
                {"p_expected_version", expected},
                {"p_recipient_epoch", 1},
                {"p_origin_installation_id", origin}};
    return run(device.rpc("upsert_browser_navigation_state", std::move(params)));
  }
  // Sealed for the next revision of the account's first recipient set.
  static Json landingEnvelope(std::int64_t expected, const std::string& url) {
    // With an expected version of 1 the envelope says rev 2, the version the server gives the row
    // if it accepts the push.
    return Json{{"rev", expected + 1}, {"epoch", 1}, {"c", url}};
  }
};

// An instant written with a zone `hours` ahead of UTC.
std::string inZone(const Instant& instant, int hours) {
  // Moves the clock reading and then names the offset, so the instant stays the same. 12:00:00Z
  // becomes 13:00:00+01:00 for 1 and 07:00:00-05:00 for -5.
  std::string text = (instant.toUtc() + std::chrono::hours(hours)).toIso8601();
  // Drops the closing Z; this relies on the text of a UTC instant ending in that single character.
  text.pop_back();
  // The leading zero is fixed, so hours has to lie between -9 and 9. Zero gives +00:00.
  return text + (hours < 0 ? "-" : "+") + "0" + std::to_string(std::abs(hours)) + ":00";
}

// The opened content is passed in separately because the row holds just the sealed form. Without
// it the row stands for one that this device has not opened.
RemotePinnedLink pinnedLinkOf(const Json& row, std::optional<PinnedLinkContent> opened) {
  const JsonObjectReader fields(row, "pinned_links");
  RemotePinnedLink remote;
  remote.userId = fields.requireString("user_id");
  remote.id = fields.requireString("id");
  remote.version = fields.requireInt("version");
  remote.recipientEpoch = fields.optionalInt("recipient_epoch").value_or(0);
  remote.originInstallationId = fields.optionalString("origin_installation_id");
  remote.updatedAt = *serverTime(fields, "updated_at");
  // Falls back to updatedAt, which therefore has to be assigned first.
  remote.createdAt = serverTime(fields, "created_at").value_or(remote.updatedAt);
  remote.deletedAt = serverTime(fields, "deleted_at");
  remote.contentSealed = jsonColumnText(row, "content_sealed");
  remote.opened = std::move(opened);
  return remote;
}

// Takes no opened content: a landing is stored sealed first and opened in a later step by
// hydrateBrowserNavigation.
RemoteBrowserNavigation landingOf(const Json& row) {
  const JsonObjectReader fields(row, "browser_navigation_states");
  RemoteBrowserNavigation remote;
  remote.userId = fields.requireString("user_id");
  remote.contentSealed = jsonColumnText(row, "content_sealed");
  remote.originInstallationId = fields.optionalString("origin_installation_id");
  remote.recipientEpoch = fields.optionalInt("recipient_epoch").value_or(0);
  remote.updatedAt = *serverTime(fields, "updated_at");
  remote.version = fields.requireInt("version");
  return remote;
}

TEST_F(PinRowsFromBackendTest, pins_merge_by_their_stamps_in_the_backends_time_form) {
  auto desk = signedInDevice();
  const std::string& user = userId_;
  NewPinnedPath readme{user, "p1", "api", "desk", "project", std::nullopt, std::nullopt, false, "/srv/api/README.md",
                       "meta-1", 1};
  ASSERT_TRUE(run(database().insertPinnedPath(readme)));
  // A copy of the rows as they go out. The acknowledgement is made with this copy, so the change
  // to "meta-2" after the upload is noticed and p1 stays pending.
  auto sent = run(database().pendingCloudPinnedPaths(user));
  uploadPins(*desk, sent);
  run(database().updatePinnedPath(user, "p1", "meta-2", 1, readme.path, 64769, 11));
  run(database().acknowledgeCloudPinnedPaths(sent));
  EXPECT_TRUE(pin("p1").localPendingCloudSync) << "changed during its upload";
  sent = run(database().pendingCloudPinnedPaths(user));
  uploadPins(*desk, sent);
  run(database().acknowledgeCloudPinnedPaths(sent));
  const auto settled = pin("p1");
  EXPECT_FALSE(settled.localPendingCloudSync);
  mergePins(*desk);
  // No paths are passed to this merge, so an equal row proves that the path known here was not
  // cleared.
  EXPECT_EQ(pin("p1"), settled) << "its own upload comes back unopened";

  // Another device's clock has fractions of a second, and another zone.
  auto laptop = signedInDevice();
  // 5.25 seconds ahead of the desk's clock, which makes it later than the stamps the desk has
  // written so far.
  const Instant laptopTime = clock().now().toUtc() + seconds(5) + milliseconds(250);
  // Starts from p1, so the project, scope and session are shared. The copied pinnedAt does not
  // matter, because the stamp is passed as text.
  PinnedPathRow notes = settled;
  notes.id = "p2";
  notes.hostId = "laptop";
  notes.isDir = true;
  notes.sealedMeta = "laptop-meta-1";
  notes.pinRank = 2.5;
  uploadPin(*laptop, notes, inZone(laptopTime, 1));
  // What opening p2 on this device would yield, keyed by pin id.
  OpenedPinnedPaths opened;
  opened.paths["p2"] = "/home/me/notes";
  opened.devs["p2"] = 2049;
  opened.inos["p2"] = 77;
  mergePins(*desk, opened);
  const auto merged = pin("p2");
  EXPECT_EQ(merged.path, "/home/me/notes");
  EXPECT_TRUE(merged.isDir);
  EXPECT_EQ(merged.pinRank, 2.5);
  EXPECT_EQ(merged.pinnedAt.secondsSinceEpoch(), laptopTime.secondsSinceEpoch());
  mergePins(*desk);
  // The stamp is unchanged, so the path from the earlier merge has to survive although this one
  // brings none.
  EXPECT_EQ(pin("p2"), merged) << "the same row again, this time not opened";
  EXPECT_EQ(run(database().watchVisiblePinnedPaths(user).first()).size(), 2u);

  notes.sealedMeta = "laptop-meta-2";
  // One second later, yet its text sorts earlier: if the first stamp read 13:00:05+01:00, this one
  // reads 07:00:06-05:00. The new content arrives only if stamps are compared as instants.
  uploadPin(*laptop, notes, inZone(laptopTime + seconds(1), -5));
  mergePins(*desk, opened);
  EXPECT_EQ(pin("p2").sealedMeta, "laptop-meta-2") << "a later stamp";

  // The laptop unpins p1 while this device's change to it waits for upload.
  run(database().updatePinnedPath(user, "p1", "meta-3", 1, readme.path, 64769, 11));
  PinnedPathRow removed = settled;
  removed.deletedAt = laptopTime + seconds(30);
  // Stamped 30 seconds after laptopTime, well past the desk's own change, so the server keeps the
  // unpin when the desk uploads "meta-3" later.
  uploadPin(*laptop, removed, inZone(laptopTime + seconds(30), 0));
  mergePins(*desk);
  auto local = pin("p1");
  EXPECT_TRUE(local.localPendingCloudSync);
  EXPECT_EQ(local.sealedMeta, "meta-3");
  EXPECT_FALSE(local.deletedAt.has_value()) << "the pending change wins until uploaded";
  // Its upload loses to the server's later stamp, so the unpin comes back.
  sent = run(database().pendingCloudPinnedPaths(user));
  uploadPins(*desk, sent);
  // The row has not changed since it was sent, so the flag clears even though the server kept the
  // other version. The merge that follows can then take the unpin; while pending, the row would
  // refuse it again.
  run(database().acknowledgeCloudPinnedPaths(sent));
  mergePins(*desk);
  local = pin("p1");
  EXPECT_TRUE(local.deletedAt.has_value());
  EXPECT_FALSE(local.localPendingCloudSync);
  // Here the server's row replaces the local one and no path comes with it, in contrast to the
  // repeated row of p2, which kept its path.
  EXPECT_EQ(local.path, std::nullopt) << "not opened in this merge";
}

TEST_F(PinRowsFromBackendTest, pinned_links_follow_the_backends_versions) {
  auto desk = signedInDevice();
  const std::string& user = userId_;
  const auto pinned = run(database().pinLink(user, "https://example.com/docs", "Docs"));
  const Json sealed{{"n", "nonce"}, {"c", "docs"}};
  const Json answer = pushLink(*desk, pinned.id, sealed, pinned.version, "desk");
  // Falls between the push and its acknowledgement, so the revision in pinned is outdated by the
  // time the answer is recorded.
  run(database().setDialPinned(user, pinned.id, true));
  run(database().acknowledgePinnedLink(linkAnswer(pinned.id, pinned.localRevision, sealed, answer)));
  auto stored = run(database().pinnedLinkRow(user, pinned.id)).value();
  EXPECT_TRUE(stored.localPendingSync) << "put on the dial during the push";
  EXPECT_EQ(stored.version, 1);
  EXPECT_EQ(stored.contentSealed, std::nullopt) << "the pushed content is no longer the current one";

  // The laptop retitles it meanwhile: only the version moves here.
  auto laptop = signedInDevice();
  const Json laptopSealed{{"n", "nonce"}, {"c", "docs from the laptop"}};
  pushLink(*laptop, pinned.id, laptopSealed, 1, "laptop");
  const PinnedLinkContent laptopContent{"https://example.com/docs", "Laptop docs", 1, std::nullopt};
  // Returns true although a local change is pending, because the version is taken over. The next
  // push has to expect 2; with 1 it would no longer match the server.
  EXPECT_TRUE(run(database().applyRemotePinnedLink(pinnedLinkOf(serverRow(*desk, "pinned_links"), laptopContent))));
  stored = run(database().pinnedLinkRow(user, pinned.id)).value();
  EXPECT_EQ(stored.version, 2);
  EXPECT_EQ(stored.title, "Docs");
  EXPECT_TRUE(stored.dialPinnedAtMs.has_value());
  EXPECT_TRUE(stored.localPendingSync);

  const Json dialled{{"n", "nonce"}, {"c", "docs on the dial"}};
  // Expects the version just taken from the laptop's push, so the answer is version 3, while the
  // title and dial position are still the desk's.
  const Json settled = pushLink(*desk, pinned.id, dialled, stored.version, "desk");
  // This time the revision is current, so the flag clears and the sealed text is kept as the
  // content of the row.
  run(database().acknowledgePinnedLink(linkAnswer(pinned.id, stored.localRevision, dialled, settled)));
  stored = run(database().pinnedLinkRow(user, pinned.id)).value();
  EXPECT_FALSE(stored.localPendingSync);
  EXPECT_EQ(stored.version, 3);
  EXPECT_EQ(stored.contentSealed, toJsonText(dialled));
  // The row at version 3, used now as an echo and again after the removal as an outdated row.
  const Json echo = serverRow(*desk, "pinned_links");
  EXPECT_FALSE(run(database().applyRemotePinnedLink(pinnedLinkOf(echo, std::nullopt)))) << "its own push";

  Json removal{{"p_id", pinned.id}, {"p_expected_version", 3}, {"p_recipient_epoch", 1},
               {"p_origin_installation_id", "laptop"}};
  run(laptop->rpc("delete_pinned_link", std::move(removal)));
  // The removal is applied without opened content. It moves the row to version 4 and drops the
  // sealed content stored here.
  EXPECT_TRUE(run(database().applyRemotePinnedLink(pinnedLinkOf(serverRow(*desk, "pinned_links"), std::nullopt))));
  stored = run(database().pinnedLinkRow(user, pinned.id)).value();
  EXPECT_TRUE(stored.deletedAt.has_value());
  EXPECT_EQ(stored.version, 4);
  EXPECT_EQ(stored.contentSealed, std::nullopt);
  EXPECT_TRUE(run(database().watchPinnedLinks(user).first()).empty());
  // Version 3 against the stored 4: accepting it would bring the removed link back.
  EXPECT_FALSE(run(database().applyRemotePinnedLink(pinnedLinkOf(echo, std::nullopt)))) << "an older version";
}

TEST_F(PinRowsFromBackendTest, the_browser_landing_follows_the_backends_versions) {
  auto desk = signedInDevice();
  const std::string& user = userId_;
  run(database().setBrowserNavigationLanding(user, "desk", "http://localhost:3000/"));
  // Read before the push, since both the expected version and the revision to acknowledge come
  // from this state.
  const auto first = run(database().browserNavigationState(user)).value();
  const Json answer = pushLanding(*desk, first.version, "http://localhost:3000/", "desk");
  run(database().setBrowserNavigationLanding(user, "desk", "http://localhost:3000/login"));

  const auto acknowledge = [&](std::int64_t revision, const Json& sealed, const Json& answer) {
    run(database().acknowledgeBrowserNavigation(answered<BrowserNavigationAcknowledgement>(revision, sealed, answer)));
  };
  // Builds the envelope again from the same version and address, so its text equals the one that
  // was pushed. The landing has since moved to /login, so the version is recorded and the flag
  // stays.
  acknowledge(first.localRevision, landingEnvelope(0, "http://localhost:3000/"), answer);
  auto stored = run(database().browserNavigationState(user)).value();
  EXPECT_TRUE(stored.localPendingSync) << "moved on during the upload";
  EXPECT_EQ(stored.version, 1);
  EXPECT_FALSE(run(database().applyRemoteBrowserNavigation(landingOf(serverRow(*desk, "browser_navigation_states")))))
      << "the pending landing wins";

  const Json settled = pushLanding(*desk, 1, "http://localhost:3000/login", "desk");
  // The state was read after the last local change, so its revision is still current and this
  // acknowledgement settles the landing at version 2.
  acknowledge(stored.localRevision, landingEnvelope(1, "http://localhost:3000/login"), settled);
  stored = run(database().browserNavigationState(user)).value();
  EXPECT_FALSE(stored.localPendingSync);
  EXPECT_EQ(stored.version, 2);
  EXPECT_TRUE(sameStoredInstant(stored.updatedAt, serverTime(JsonObjectReader(settled), "updated_at")));
  const Json echo = serverRow(*desk, "browser_navigation_states");
  EXPECT_FALSE(run(database().applyRemoteBrowserNavigation(landingOf(echo)))) << "its own upload";

  // The laptop's landing arrives before this device can open it.
  auto laptop = signedInDevice();
  pushLanding(*laptop, 2, "http://localhost:8080/", "laptop");
  // Kept for the hydration below, which needs the sealed text of exactly this row.
  const auto theirs = landingOf(serverRow(*desk, "browser_navigation_states"));
  ASSERT_TRUE(run(database().applyRemoteBrowserNavigation(theirs)));
  stored = run(database().browserNavigationState(user)).value();
  EXPECT_EQ(stored.version, 3);
  // The version is already the laptop's while the address is still the old one. Code that reads
  // localUrl has to check this flag before treating it as the current landing.
  EXPECT_FALSE(stored.localUnlocked);
  EXPECT_EQ(stored.localUrl, "http://localhost:3000/login") << "kept, marked as not the current landing";
  // Passes the sealed text along with the address, which ties the opened result to the content it
  // came from.
  run(database().hydrateBrowserNavigation(user, theirs.contentSealed.value(), "laptop", "http://localhost:8080/"));
  stored = run(database().browserNavigationState(user)).value();
  EXPECT_TRUE(stored.localUnlocked);
  EXPECT_EQ(stored.localUrl, "http://localhost:8080/");
  // The echo is version 2 and the stored row 3, so the landing just opened must stay as it is.
  EXPECT_FALSE(run(database().applyRemoteBrowserNavigation(landingOf(echo)))) << "an older version";
}

}  // namespace
}  // namespace vessa
