/*
 * Checks what a phone can do when the account has no computer yet: mail the install link, set a
 * reminder, or report what stands in the way. The first tests cover the plain functions for
 * reminder times, mail answers and blocker codes. The fixture tests then send real requests to a
 * local backend and compare three records of each action: the call seen by the phone's client, the
 * row in the backend's database, and the client event uploaded afterwards.
 */
#include "state/install_handoff/install_handoff.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>
#include <regex>
#include <string>
#include <vector>

#include "core/memory/c_handle.h"
#include "state/diagnostics/client_events.h"
#include "../devices/account_devices_fixture.h"
#include "support/zone_guard.h"

namespace vessa {
namespace {

using std::chrono::seconds;

// The text has no zone, so it is read in the zone of the process. A ZoneGuard must already be in
// place when this is called.
Instant local(const char* text) { return Instant::parseIso8601(text).value(); }

// At 20:59:59 the reminder falls on the same day, at 21:00 CEST or 19:00 UTC. At exactly 21:00:00
// it moves to the next day, so a reminder is never due at the moment it is made.
TEST(InstallReminderAt, tonight_is_the_next_21_00_strictly_after_now_and_two_hours_is_7200_s) {
  test::ZoneGuard zone("Europe/Berlin");
  struct Case {
    const char* now;
    InstallReminder reminder;
    const char* due;  // UTC
  };
  // In the two-hour case with microseconds the digits of now and due agree because Berlin's summer
  // offset is also two hours: 23:30 CEST is 21:30 UTC, and two hours later it is 23:30 UTC. The
  // fraction must survive, and it is printed with six digits where the whole seconds get three.
  const Case cases[] = {
      {"2025-06-10T20:59:59", InstallReminder::tonight, "2025-06-10T19:00:00.000Z"},
      {"2025-06-10T21:00:00", InstallReminder::tonight, "2025-06-11T19:00:00.000Z"},
      {"2025-06-10T23:30:00", InstallReminder::tonight, "2025-06-11T19:00:00.000Z"},
      {"2025-06-10T00:00:00", InstallReminder::tonight, "2025-06-10T19:00:00.000Z"},
      // The clocks went forward at 02:00 on 30 March: 24 h of elapsed time
      // after 21:00 CET is 22:00 CEST.
      {"2025-03-29T22:00:00", InstallReminder::tonight, "2025-03-30T20:00:00.000Z"},
      // And back on 26 October: 24 h after 21:00 CEST is 20:00 CET.
      {"2025-10-25T21:30:00", InstallReminder::tonight, "2025-10-26T19:00:00.000Z"},
      {"2025-06-10T23:30:00.000250", InstallReminder::twoHours, "2025-06-10T23:30:00.000250Z"},
      // Elapsed time across the spring change: 01:30 CET to 04:30 CEST.
      {"2025-03-30T01:30:00", InstallReminder::twoHours, "2025-03-30T02:30:00.000Z"},
  };
  for (const auto& c : cases) {
    const Instant now = local(c.now);
    const Instant due = installReminderAt(c.reminder, now);
    EXPECT_TRUE(due.isUtc()) << c.now;
    EXPECT_EQ(due.toIso8601(), c.due) << c.now << " " << installReminderName(c.reminder);
    // Checks the elapsed time apart from the printed text, so the case across the clock change
    // must also be 7200 seconds and not two hours on the wall clock.
    if (c.reminder == InstallReminder::twoHours) {
      EXPECT_EQ(due - now, seconds(7200)) << c.now;
    }
  }
  // Pins down the rule for a day with a clock change: the next evening is 86,400 seconds after
  // today's 21:00, so the local hour may be 22 instead of 21.
  const Instant afterSpringChange = installReminderAt(InstallReminder::tonight, local("2025-03-29T22:00:00"));
  EXPECT_EQ(afterSpringChange.toLocal().hour(), 22) << "an hour off 21:00 local across the change";
  EXPECT_EQ(afterSpringChange - local("2025-03-29T21:00:00"), seconds(86'400));
}

// A second zone shows that the evening isn't tied to Berlin: 21:00 in New York in June is 01:00
// UTC on the following day.
TEST(InstallReminderAt, reads_the_evening_in_the_zone_of_the_process) {
  test::ZoneGuard zone("America/New_York");
  EXPECT_EQ(installReminderAt(InstallReminder::tonight, local("2025-06-10T20:00:00")).toIso8601(),
            "2025-06-11T01:00:00.000Z");
}

TEST(ReadInstallMailAnswer, only_an_object_with_a_known_status_is_an_answer) {
  struct Case {
    const char* body;
    InstallHandoffResult result;
  };
  // Valid JSON of the wrong shape, a status that isn't text and an unknown status all count as
  // failed rather than throwing. Extra members next to a known status are ignored.
  const Case cases[] = {
      {R"(["sent"])", InstallHandoffResult::failed},
      {R"("sent")", InstallHandoffResult::failed},
      {"null", InstallHandoffResult::failed},
      {"{}", InstallHandoffResult::failed},
      {R"({"status":1})", InstallHandoffResult::failed},
      {R"({"status":"queued"})", InstallHandoffResult::failed},
      {R"({"status":"sent","to":"a@example.com","id":7})", InstallHandoffResult::sent},
      {R"({"status":"mail_unconfigured"})", InstallHandoffResult::mailUnconfigured},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(readInstallMailAnswer(parseJson(c.body)), c.result) << c.body;
  }
}

// The codes travel to the backend and are stored there, so they are written out here as literals:
// renaming an enumerator must not change them.
TEST(InstallBlockerWireCode, each_blocker_has_its_code) {
  const std::pair<InstallBlocker, const char*> cases[] = {
      {InstallBlocker::noMacNearby, "no_mac_nearby"},   {InstallBlocker::noMac, "no_mac"},
      {InstallBlocker::needWindowsLinux, "need_windows_linux"}, {InstallBlocker::dontUnderstand, "dont_understand"},
      {InstallBlocker::other, "other"},
  };
  for (const auto& [blocker, code] : cases) EXPECT_EQ(installBlockerWireCode(blocker), code);
}

// A signed-in phone of an account with no computer, against the local
// backend, reading back what the backend stored.
class InstallHandoffBackendTest : public test::AccountComputersTest {
 protected:
  // The base class has to be set up first, as the phone is started and signed in through it.
  // phone_ only points at the computer that startComputer returned.
  void SetUp() override {
    AccountComputersTest::SetUp();
    phone_ = &startComputer("phone", std::nullopt);
    signIn(*phone_);
  }

  std::shared_ptr<InstallHandoff> handoff() { return phone_->container->read(installHandoffProvider); }

  // Rows of the backend's own database file, each column as text (or "<null>").
  std::vector<std::vector<std::string>> backendRows(const std::string& sql) {
    sqlite3* raw = nullptr;
    const std::string file = backend_.dataDir() + "/backend.sqlite3";
    // Opened read-only, so looking at the rows can't alter what the backend stored. The handle
    // gets its owner right after the call, because SQLite usually hands one out even when opening
    // fails, and that one must be closed too.
    EXPECT_EQ(sqlite3_open_v2(file.c_str(), &raw, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    std::unique_ptr<sqlite3, ReleaseWith<sqlite3_close>> db(raw);
    sqlite3_stmt* rawStatement = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(db.get(), sql.c_str(), -1, &rawStatement, nullptr), SQLITE_OK) << sql;
    // Declared after db and therefore destroyed before it. The order matters: sqlite3_close
    // refuses to close a connection that still has an unfinalized statement.
    std::unique_ptr<sqlite3_stmt, ReleaseWith<sqlite3_finalize>> statement(rawStatement);
    std::vector<std::vector<std::string>> rows;
    // If preparing failed, the statement is null and the result is empty; the expectation above
    // has already reported the error.
    while (statement && sqlite3_step(statement.get()) == SQLITE_ROW) {
      std::vector<std::string> row;
      for (int column = 0; column < sqlite3_column_count(statement.get()); ++column) {
        // SQLite returns null for an SQL NULL and converts numbers to text. The pointer is valid
        // only until the next step, so the text is copied into the row at once.
        const auto* text = sqlite3_column_text(statement.get(), column);
        row.emplace_back(text ? reinterpret_cast<const char*>(text) : "<null>");
      }
      rows.push_back(std::move(row));
    }
    return rows;
  }

  // The client events the backend received, oldest first, after an upload.
  std::vector<Json> uploadedEvents(const std::string& name) {
    // Events wait on the phone until they are sent, so they are flushed before the backend's table
    // is read.
    run(phone_->container->read(clientEventsProvider)->flush());
    std::vector<Json> found;
    for (const auto& row : backendRows("SELECT event FROM client_events ORDER BY id")) {
      Json event = parseJson(row[0]);
      // Returns just the properties, and just for one event name; other events recorded by the
      // same action don't disturb the counts in the tests.
      if (event["name"] == name) found.push_back(event["props"]);
    }
    return found;
  }

  test::AccountComputer* phone_ = nullptr;
};

TEST_F(InstallHandoffBackendTest, the_install_link_is_mailed_with_a_fresh_pairing_code_and_recorded) {
  EXPECT_EQ(run(handoff()->emailInstallLink()), InstallHandoffResult::sent);
  const auto calls = phone_->client->callsOf("vessa_link-mail");
  ASSERT_EQ(calls.size(), 1u);
  ASSERT_TRUE(calls[0].params.contains("code"));
  const std::string code = calls[0].params["code"].get<std::string>();
  codes_.push_back(code);
  // Compares the whole parameter object, so any added field fails. The recipient is the backend's
  // choice, which the outbox row below confirms.
  EXPECT_EQ(calls[0].params, (Json{{"action", "install_link"}, {"code", code}})) << "no recipient in the body";
  EXPECT_EQ(code.size(), 9u) << "a mailed code is the long kind";

  const auto mails = backendRows("SELECT to_address, body FROM mail_outbox WHERE kind = 'install_link'");
  ASSERT_EQ(mails.size(), 1u);
  EXPECT_EQ(mails[0][0], kEmail) << "sent to the signed-in account";
  EXPECT_NE(mails[0][1].find(code), std::string::npos) << "the mail carries the code";

  EXPECT_EQ(uploadedEvents("install_link_sent"), std::vector<Json>{(Json{{"channel", "email"}})});
  // Mailing the link also issues a pairing code, and that is recorded as an event of its own
  // beside the one for the mail.
  EXPECT_EQ(uploadedEvents("pairing_issued"), std::vector<Json>{(Json{{"carrier", "email"}})});
}

TEST_F(InstallHandoffBackendTest, a_blocker_is_filed_with_its_code_and_a_trimmed_note_cut_to_200_units) {
  // 199 units, then an emoji (two units) that would cross the limit.
  const std::string longNote = std::string(199, 'x') + "\xF0\x9F\x98\x80" + "tail";
  struct Case {
    InstallBlocker blocker;
    std::optional<std::string> note;
    std::string storedNote;  // "<null>" for none
  };
  // The last case needs trimming before cutting. Without its two leading spaces the note has 199
  // units; the emoji would bring it to 201, over the limit of 200, so it is dropped whole and 199
  // remain. Cutting first would leave 197. A note of nothing but white space is stored as none.
  const Case cases[] = {
      {InstallBlocker::noMac, std::nullopt, "<null>"},
      {InstallBlocker::other, "  \n ", "<null>"},
      {InstallBlocker::needWindowsLinux, "  I only have Windows \n", "I only have Windows"},
      {InstallBlocker::other, "  " + longNote, std::string(199, 'x')},
  };
  // The reports run one after another, so rows ordered by id, events and calls line up with the
  // cases by index.
  for (const auto& c : cases) run(handoff()->reportBlocker(c.blocker, c.note));

  const auto rows = backendRows("SELECT blocker, note FROM install_blockers ORDER BY id");
  ASSERT_EQ(rows.size(), std::size(cases));
  const auto events = uploadedEvents("install_blocker");
  ASSERT_EQ(events.size(), std::size(cases));
  const auto calls = phone_->client->callsOf("report_install_blocker");
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const auto& c = cases[i];
    const std::string wire(installBlockerWireCode(c.blocker));
    EXPECT_EQ(rows[i], (std::vector<std::string>{wire, c.storedNote})) << i;
    Json expected{{"blocker", wire}};
    // An absent note is left out of the event, while the request still carries the key.
    if (c.storedNote != "<null>") expected["note"] = c.storedNote;
    EXPECT_EQ(events[i], expected) << i << ": the event names the note only when there is one";
    EXPECT_TRUE(calls[i].params.contains("note")) << i << ": note is sent, as null when absent";
  }
}

TEST_F(InstallHandoffBackendTest, a_reminder_sends_its_instant_as_utc_milliseconds_text_and_is_recorded) {
  // The exact moment at which the service reads the clock isn't known, so it is enclosed between
  // two readings. The reminder must then lie between before plus 7200 seconds and after plus 7200
  // seconds.
  const Instant before = clock().now();
  EXPECT_EQ(run(handoff()->scheduleReminder(InstallReminder::twoHours)), InstallHandoffResult::sent);
  const Instant after = clock().now();
  EXPECT_EQ(run(handoff()->scheduleReminder(InstallReminder::tonight)), InstallHandoffResult::sent);

  const auto calls = phone_->client->callsOf("schedule_install_reminder");
  ASSERT_EQ(calls.size(), 2u);
  // Accepts three or six digits of fraction, since the microseconds appear only when they aren't
  // zero, and insists on the closing Z for UTC.
  const std::regex iso(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}(\d{3})?Z)");
  const auto stored = backendRows("SELECT remind_at FROM install_reminders ORDER BY id");
  ASSERT_EQ(stored.size(), 2u);
  for (std::size_t i = 0; i < calls.size(); ++i) {
    ASSERT_EQ(calls[i].params.size(), 1u) << "remind_at is the only parameter";
    const std::string text = calls[i].params["remind_at"].get<std::string>();
    EXPECT_TRUE(std::regex_match(text, iso)) << text;
    // The backend stores microseconds since the epoch. Comparing that number rather than the text
    // proves that no digit of the fraction and no offset was lost on the way.
    EXPECT_EQ(std::to_string(Instant::parseIso8601(text)->microsecondsSinceEpoch()), stored[i][0])
        << "the backend read the same instant";
  }
  const Instant twoHours = *Instant::parseIso8601(calls[0].params["remind_at"].get<std::string>());
  EXPECT_GE(twoHours - before, seconds(7200));
  EXPECT_LE(twoHours - after, seconds(7200));
  EXPECT_EQ(uploadedEvents("install_reminder_scheduled"),
            (std::vector<Json>{Json{{"when", "twoHours"}}, Json{{"when", "tonight"}}}));
}

// The two kinds of failure differ on purpose in what the caller sees: mail and reminder report
// failed as a result, while a blocker report ends in an exception.
TEST_F(InstallHandoffBackendTest, with_the_backend_gone_mail_and_reminder_fail_quietly_and_a_blocker_throws) {
  backend_.stop();
  EXPECT_EQ(run(handoff()->emailInstallLink()), InstallHandoffResult::failed);
  EXPECT_EQ(run(handoff()->scheduleReminder(InstallReminder::tonight)), InstallHandoffResult::failed);
  EXPECT_NE(failureOf(handoff()->reportBlocker(InstallBlocker::noMacNearby, "later")), nullptr);
  EXPECT_TRUE(phone_->client->callsOf("vessa_link-pairing").size() <= 1u);
  // The backend has to be up again before the checks below, as they upload the phone's events and
  // read the backend's file. An event recorded wrongly during the outage would show up now.
  backend_.restart();
  EXPECT_TRUE(uploadedEvents("install_blocker").empty()) << "a refused report records no event";
  EXPECT_TRUE(uploadedEvents("install_link_sent").empty());
  EXPECT_TRUE(uploadedEvents("install_reminder_scheduled").empty());
}

TEST(HostInstallTargetProvider, is_linux_here_and_the_service_texts_follow_it) {
  // No overrides here, so the target is the one the build itself reports.
  ProviderContainer plain;
  EXPECT_EQ(*plain.read(hostInstallTargetProvider), HostInstallTarget::linux);
  EXPECT_NE(plain.read(installHandoffProvider)->agentInstallPrompt(std::nullopt).find("/download/linux"),
            std::string::npos);
  // Overriding the target alone must change the text, which shows that the service reads the
  // provider.
  ProviderContainer mac({hostInstallTargetProvider.overrideWithValue(
      std::make_shared<const HostInstallTarget>(HostInstallTarget::mac))});
  EXPECT_TRUE(mac.read(installHandoffProvider)->shareText(std::nullopt).starts_with("Install the Vessa Link host on your Mac: "))
      << "the texts read the target, not a fixed family";
}

}  // namespace
}  // namespace vessa
