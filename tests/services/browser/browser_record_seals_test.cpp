/*
 * Pins how browser landings and pinned links are validated, written as JSON payloads, sealed for
 * devices and opened again, and how server replies and conflict messages are read. Most tests are
 * tables of named cases run in one loop, so a broken rule is reported under its row's name and the
 * other rows still run. The sealing tests share a fixture with two devices: good records go
 * through the public sealing calls, while bad payloads are built by hand and put straight into an
 * envelope. Opening takes the version, user and device again, and a mismatch in one of them must
 * yield no value.
 */
#include "services/browser/browser_record_seals.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "core/base/errors.h"
#include "core/text/base64.h"

namespace vessa {

// Failures name the landing rather than its bytes.
void PrintTo(const WebLanding& landing, std::ostream* out) {
  *out << "{host " << landing.hostId.value_or("(none)") << ", url " << landing.url.value_or("(none)") << "}";
}

namespace {

constexpr const char* kUser = "user-1";
constexpr const char* kLinkId = "6f1c2d9e-4b7a-4c31-9a55-0d8e2f3b7c10";

// Keeps the private keys used for opening next to the data a sealer needs, so both sides of a test
// use the same identity.
struct Device {
  std::string id;
  X25519KeyPair keys;

  DeviceSealRecipient recipient(std::int64_t epoch) const {
    // The explicit size matters: raw key bytes may contain a zero, which would cut the string
    // short if it were built from a bare pointer.
    std::string publicKey(reinterpret_cast<const char*>(keys.publicKey.data()), keys.publicKey.size());
    // The key id is computed from the raw key, not from its base64 text.
    return {id, base64Encode(publicKey), DeviceEnvelopeSeal::publicKeyId(keys.publicKey), epoch};
  }
};

// A new fixture is built for each test, so the key pairs differ every time and no test can compare
// against fixed sealed bytes.
class BrowserRecordSealsTest : public ::testing::Test {
 protected:
  Device phone{"phone-installation", DeviceEnvelopeSeal::generateKeyPair()};
  Device laptop{"laptop-installation", DeviceEnvelopeSeal::generateKeyPair()};
  // Must stay declared below both devices, since members are initialized in declaration order and
  // this one reads their ids and keys. Its epoch 3 is the same one the tests pass when sealing.
  std::vector<DeviceSealRecipient> bothDevices{phone.recipient(3), laptop.recipient(3)};

  // Link id and user are fixed here, so a case about a foreign user or row has to put the wrong
  // value into the sealed payload instead.
  std::optional<PinnedLinkContent> openLink(const DeviceEnvelope& envelope, std::int64_t version,
                                            const Device& device) const {
    return unsealPinnedLink(envelope, kLinkId, version, kUser, device.keys, device.id);
  }
};

// Turns a check into a comparable text: the message of an ArgumentError, or an empty string when
// nothing was thrown. Other exception types pass through and fail the test.
std::string validationError(const std::function<void()>& validate) {
  try {
    validate();
  } catch (const ArgumentError& error) {
    return error.message();
  }
  return "";
}

// The prefix takes 20 characters, so urlOfLength(8192) appends 8172 letters. A length below 20
// would wrap the unsigned subtraction to a huge count, so callers must ask for at least 20.
std::string urlOfLength(std::size_t length) {
  std::string url = "https://example.com/";
  url.append(length - url.size(), 'a');
  return url;
}

TEST(BrowserLandingValidationTest, refuses_each_broken_landing_with_its_text) {
  const std::string host = "Invalid browser navigation host";
  const std::string content = "Invalid browser navigation content";
  const std::string local = "http://127.0.0.1:5173/app";
  struct Case {
    const char* name;
    WebLanding landing;
    std::string error;
  };
  // An empty error means the landing is accepted. The limits are tested on both sides: 1024 and
  // 8192 characters pass, one more fails. A host id made only of blanks is refused like an empty
  // one, and a host may accompany a loopback page but not a public one.
  const std::vector<Case> cases = {
      {"empty landing", {std::nullopt, std::nullopt}, ""},
      {"loopback page of a host", {"host-a", local}, ""},
      {"public page without a host", {std::nullopt, "https://example.com/docs"}, ""},
      {"public page with a host", {"host-a", "https://example.com/docs"}, content},
      {"host id of blanks", {"  \t ", local}, host},
      {"empty host id", {"", local}, host},
      {"host id of 1024 characters", {std::string(1024, 'h'), local}, ""},
      {"host id of 1025 characters", {std::string(1025, 'h'), local}, host},
      {"host without address", {"host-a", std::nullopt}, "Host without browser address"},
      {"address of 8192 characters", {std::nullopt, urlOfLength(8192)}, ""},
      {"address of 8193 characters", {std::nullopt, urlOfLength(8193)}, content},
      {"empty address", {std::nullopt, ""}, content},
      {"another scheme", {std::nullopt, "ftp://x"}, content},
      {"no authority", {std::nullopt, "https:relative"}, content},
      {"not an address", {std::nullopt, "example.com"}, content},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(validationError([&] { validateWebLanding(c.landing); }), c.error) << c.name;
  }
}

TEST(PinnedLinkValidationTest, refuses_each_broken_link) {
  // All four parts are optional here so that a row can leave out even the address or the pin time,
  // which the validator must then refuse.
  auto link = [](std::optional<std::string> url, std::optional<std::string> title, std::optional<std::int64_t> pinned,
                 std::optional<std::int64_t> dial) { return PinnedLinkContent{url, title, pinned, dial}; };
  const std::string invalid = "Invalid pinned link content";
  struct Case {
    const char* name;
    PinnedLinkContent content;
    std::string error;
  };
  // Zero is the lowest pin time accepted and -1 is refused. Title and dial time may be absent, but
  // a dial time that is present follows the same lower bound.
  const std::vector<Case> cases = {
      {"public page on the dial", link("https://example.com", "Example", 5, 7), ""},
      {"loopback page without title", link("http://localhost:3000", std::nullopt, 0, std::nullopt), ""},
      {"no address", link(std::nullopt, "x", 5, std::nullopt), invalid},
      {"address of 8193 characters", link(urlOfLength(8193), std::nullopt, 5, std::nullopt), invalid},
      {"another scheme", link("ftp://x", std::nullopt, 5, std::nullopt), invalid},
      {"no authority", link("https:relative", std::nullopt, 5, std::nullopt), invalid},
      {"title of 1024 characters", link("https://example.com", std::string(1024, 't'), 5, std::nullopt), ""},
      {"title of 1025 characters", link("https://example.com", std::string(1025, 't'), 5, std::nullopt), invalid},
      {"no pin time", link("https://example.com", std::nullopt, std::nullopt, std::nullopt), invalid},
      {"pin time before the epoch", link("https://example.com", std::nullopt, -1, std::nullopt), invalid},
      {"dial time before the epoch", link("https://example.com", std::nullopt, 5, -1), invalid},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(validationError([&] { validatePinnedLinkContent(c.content); }), c.error) << c.name;
  }
}

// Compares the dumped text, so key order counts. A JSON type that sorted its keys would put
// payload_revision first and fail here.
TEST(BrowserRecordPayloadTest, writes_the_keys_in_their_order) {
  // An empty landing still writes url as null, while hostId is left out altogether.
  EXPECT_EQ(browserNavigationPayload({}, 1, kUser).dump(),
            R"({"v":1,"user_id":"user-1","payload_revision":1,"url":null})");
  EXPECT_EQ(browserNavigationPayload({"host-a", "http://localhost:8080/"}, 4, kUser).dump(),
            R"({"v":1,"user_id":"user-1","payload_revision":4,"url":"http://localhost:8080/","hostId":"host-a"})");
  // Unlike hostId, a missing title or dial time is written as null. The std::string wrapper is
  // needed because two character pointers cannot be joined with +.
  EXPECT_EQ(pinnedLinkPayload({"https://example.com", std::nullopt, 10, std::nullopt}, kLinkId, 2, kUser).dump(),
            std::string(R"({"v":1,"user_id":"user-1","id":")") + kLinkId +
                R"(","payload_revision":2,"url":"https://example.com","title":null,"pinned_at_ms":10,)"
                R"("dial_pinned_at_ms":null})");
}

TEST_F(BrowserRecordSealsTest, landing_opens_on_every_recipient_as_it_was_sealed) {
  // The empty landing is included because it must come back as a landing with no fields, which
  // differs from the empty optional that a failed opening returns.
  const std::vector<WebLanding> landings = {{}, {"laptop-installation", "http://[::1]:4000/x?y=1"},
                                            {std::nullopt, "https://example.com/"}};
  for (const auto& landing : landings) {
    // Epoch 3 and revision 5 differ on purpose of the check below: swapping the two arguments
    // would show up in the envelope fields.
    const auto envelope = sealBrowserNavigation(landing, 3, bothDevices, 5, kUser);
    EXPECT_EQ(envelope.rev, 5);
    EXPECT_EQ(envelope.epoch, 3);
    EXPECT_EQ(unsealBrowserNavigation(envelope, 5, kUser, phone.keys, phone.id), landing);
    EXPECT_EQ(unsealBrowserNavigation(envelope, 5, kUser, laptop.keys, laptop.id), landing);
  }
}

TEST_F(BrowserRecordSealsTest, landing_stays_closed_when_a_rule_breaks) {
  const Device stranger{"stranger", DeviceEnvelopeSeal::generateKeyPair()};
  // A valid envelope shared by the first rows, where only the version, user or device given at
  // opening is wrong.
  const auto sealed = sealBrowserNavigation({std::nullopt, "https://example.com/"}, 3, bothDevices, 2, kUser);
  // Payloads no sealing of this device would make, sealed by hand.
  auto handSealed = [&](Json payload, std::int64_t rev) {
    // Bypasses the checks of the sealing call. The envelope revision is passed separately from the
    // payload_revision inside the payload, so the two can disagree.
    return DeviceEnvelopeSeal::createJsonEnvelope(payload, 3, bothDevices, rev);
  };
  // Each payload starts out as the builder makes it and differs in one point, so a refusal can be
  // traced to that point.
  Json hostedPublic = browserNavigationPayload({std::nullopt, "https://example.com/"}, 2, kUser);
  hostedPublic["hostId"] = "host-a";
  Json numberUrl = browserNavigationPayload({}, 2, kUser);
  numberUrl["url"] = 5;
  // A null address is valid and means an empty landing; a missing key is not treated as null.
  Json noUrl = browserNavigationPayload({}, 2, kUser);
  noUrl.erase("url");
  Json longUrl = browserNavigationPayload({std::nullopt, urlOfLength(8193)}, 2, kUser);
  Json formatTwo = browserNavigationPayload({}, 2, kUser);
  formatTwo["v"] = 2;
  struct Case {
    const char* name;
    DeviceEnvelope envelope;
    std::int64_t version;
    const Device* device;
    std::string user;
  };
  // With version 2 the payload revision must be at least 1 and at most 2, so 0 and 3 are both
  // refused although the envelope itself carries revision 2.
  const std::vector<Case> cases = {
      {"version other than the envelope's", sealed, 3, &phone, kUser},
      {"another user", sealed, 2, &phone, "user-2"},
      {"a device left out", sealed, 2, &stranger, kUser},
      {"host id on a public page", handSealed(hostedPublic, 2), 2, &phone, kUser},
      {"address of another type", handSealed(numberUrl, 2), 2, &phone, kUser},
      {"no address key", handSealed(noUrl, 2), 2, &phone, kUser},
      {"address of 8193 characters", handSealed(longUrl, 2), 2, &phone, kUser},
      {"another payload format", handSealed(formatTwo, 2), 2, &phone, kUser},
      {"payload revision 0", handSealed(browserNavigationPayload({}, 0, kUser), 2), 2, &phone, kUser},
      {"payload revision above the version", handSealed(browserNavigationPayload({}, 3, kUser), 2), 2, &phone,
       kUser},
  };
  for (const auto& c : cases) {
    // Refusal is an empty optional, not an exception, whichever rule was broken.
    EXPECT_EQ(unsealBrowserNavigation(c.envelope, c.version, c.user, c.device->keys, c.device->id), std::nullopt)
        << c.name;
  }
}

TEST_F(BrowserRecordSealsTest, landing_is_checked_before_anything_is_sealed) {
  // Revision 1 is acceptable here, so only the content can cause the error; the next call uses a
  // valid empty landing with revision 0 to isolate the revision check.
  EXPECT_EQ(validationError([&] { sealBrowserNavigation({"host-a", "https://example.com"}, 3, bothDevices, 1, kUser); }),
            "Invalid browser navigation content");
  EXPECT_EQ(validationError([&] { sealBrowserNavigation({}, 3, bothDevices, 0, kUser); }),
            "Invalid envelope revision");
}

TEST_F(BrowserRecordSealsTest, pinned_link_opens_only_for_a_revision_its_row_covers) {
  // The two times differ, so mixing up the pin and dial fields would be noticed.
  const PinnedLinkContent content{"http://localhost:3000/board", "Board", 1700000000000, 1700000005000};
  auto handSealed = [&](Json payload, std::int64_t rev) {
    return DeviceEnvelopeSeal::createJsonEnvelope(payload, 3, bothDevices, rev);
  };
  // Sealed at version 1 for the phone alone, then rewrapped for both at 2.
  const auto phoneOnly = sealPinnedLink(content, kLinkId, 3, {phone.recipient(3)}, 2, kUser);
  // The phone's keys are used because it is the only recipient so far. Adding the laptop leaves
  // the payload at revision 2, while the resulting envelope opens at version 3.
  const auto rewrapped =
      DeviceEnvelopeSeal::addRecipients(phoneOnly, phone.keys, 3, 3, phone.id, bothDevices);
  Json otherUser = pinnedLinkPayload(content, kLinkId, 2, "user-2");
  Json otherRow = pinnedLinkPayload(content, "0b6d3f4a-1c2e-4d5f-8a9b-7c6d5e4f3a2b", 2, kUser);
  Json textTime = pinnedLinkPayload(content, kLinkId, 2, kUser);
  // Same digits as the real pin time, but as a string: the reader must not convert it.
  textTime["pinned_at_ms"] = "1700000000000";
  Json numberTitle = pinnedLinkPayload(content, kLinkId, 2, kUser);
  numberTitle["title"] = 7;
  // The dial key has to be present even though its value may be null.
  Json noDialKey = pinnedLinkPayload(content, kLinkId, 2, kUser);
  noDialKey.erase("dial_pinned_at_ms");
  struct Case {
    const char* name;
    DeviceEnvelope envelope;
    std::int64_t version;
    const Device* device;
    bool opens;
  };
  // Two revisions are tested. The envelope's own must equal the version asked for, so the
  // rewrapped one is refused at 2. The payload's may lag behind: 2 opens under version 3, but 3
  // does not open under version 2.
  const std::vector<Case> cases = {
      {"as sealed", sealPinnedLink(content, kLinkId, 3, bothDevices, 2, kUser), 2, &laptop, true},
      {"payload revision 0", handSealed(pinnedLinkPayload(content, kLinkId, 0, kUser), 2), 2, &phone, false},
      {"payload revision one above the version", handSealed(pinnedLinkPayload(content, kLinkId, 3, kUser), 2), 2,
       &phone, false},
      {"payload revision one below after a rewrap", rewrapped, 3, &laptop, true},
      {"rewrapped, opened at the old version", rewrapped, 2, &laptop, false},
      {"before the rewrap, on the device added by it", phoneOnly, 2, &laptop, false},
      {"another user's id", handSealed(otherUser, 2), 2, &phone, false},
      {"another row's id", handSealed(otherRow, 2), 2, &phone, false},
      {"pin time as text", handSealed(textTime, 2), 2, &phone, false},
      {"title as a number", handSealed(numberTitle, 2), 2, &phone, false},
      {"no dial key", handSealed(noDialKey, 2), 2, &phone, false},
  };
  for (const auto& c : cases) {
    const auto opened = openLink(c.envelope, c.version, *c.device);
    EXPECT_EQ(opened.has_value(), c.opens) << c.name;
    // Refused rows hold no content to read. Comparing field by field makes a failure show which
    // one changed.
    if (opened) {
      EXPECT_EQ(opened->url, content.url) << c.name;
      EXPECT_EQ(opened->title, content.title) << c.name;
      EXPECT_EQ(opened->pinnedAtMs, content.pinnedAtMs) << c.name;
      EXPECT_EQ(opened->dialPinnedAtMs, content.dialPinnedAtMs) << c.name;
    }
  }
}

TEST(SealedRecordReplyTest, reads_an_object_or_an_array_of_one) {
  const Json row = {{"version", 4},
                    {"recipient_epoch", 2},
                    {"origin_installation_id", "phone-installation"},
                    {"updated_at", "2026-12-31T23:30:00.250+01:00"}};
  // The row's time carries a +01:00 offset, so 23:30 there must be read as 22:30 UTC with the 250
  // milliseconds kept.
  const SealedRecordReply expected{4, 2, "phone-installation",
                                   Instant::parseIso8601("2026-12-31T22:30:00.250Z").value()};
  struct Case {
    const char* name;
    Json reply;
    std::string error;
  };
  Json noVersion = row;
  noVersion.erase("version");
  Json textEpoch = row;
  textEpoch["recipient_epoch"] = "2";
  // The error column holds a kind, not a text: shape for a reply that is not exactly one object,
  // field for an object with a missing or mistyped member.
  const std::vector<Case> cases = {
      {"object", row, ""},
      {"array of one object", Json::array({row}), ""},
      {"empty array", Json::array(), "shape"},
      {"array of two objects", Json::array({row, row}), "shape"},
      {"array of one text", Json::array({"row"}), "shape"},
      {"bare text", Json("ok"), "shape"},
      {"null", Json(nullptr), "shape"},
      {"no version", noVersion, "field"},
      {"epoch as text", textEpoch, "field"},
  };
  using Reader = SealedRecordReply (*)(const Json&);
  // Both readers must treat every row alike; they differ in the text of the shape error.
  const std::vector<std::pair<Reader, std::string>> readers = {
      {readBrowserNavigationReply, "Invalid browser navigation response"},
      {readPinnedLinkReply, "Invalid pinned link response"}};
  for (const auto& [read, shapeText] : readers) {
    for (const auto& c : cases) {
      // A row expecting an error fails if the read returns, and a row expecting success fails if
      // it throws, so neither outcome can slip by.
      try {
        const auto reply = read(c.reply);
        EXPECT_EQ(c.error, "") << c.name;
        EXPECT_EQ(reply, expected) << c.name;
        EXPECT_TRUE(reply.updatedAt.isUtc()) << c.name;
      } catch (const FormatError& error) {
        EXPECT_NE(c.error, "") << c.name << ": " << error.message();
        // Field errors are only required to differ from the shape text; their exact wording is
        // left open.
        if (c.error == "shape") {
          EXPECT_EQ(error.message(), shapeText) << c.name;
        } else {
          EXPECT_NE(error.message(), shapeText) << c.name;
        }
      }
    }
  }
}

TEST(BrowserRecordConflictTest, finds_the_marker_in_the_message_or_the_details) {
  struct Case {
    const char* name;
    std::string message;
    std::optional<std::string> details;
    bool landing;
    bool link;
  };
  // The marker may be surrounded by other text, and details without one must not hide a marker in
  // the message. Absent details are simply no match.
  const std::vector<Case> cases = {
      {"landing marker as the message", "browser_navigation_conflict", "current version 3", true, false},
      {"link marker inside the message", "refused: pinned_link_conflict (v2)", std::nullopt, false, true},
      {"empty message, link marker in the details", "", "{\"reason\":\"pinned_link_conflict\"}", false, true},
      {"empty message, landing marker in the details", "", "browser_navigation_conflict", true, false},
      {"another refusal", "permission denied", "row-level security", false, false},
      {"no details", "timeout", std::nullopt, false, false},
  };
  // Both checks run on every row, so one record's marker must not count as a conflict of the
  // other.
  for (const auto& c : cases) {
    EXPECT_EQ(isBrowserNavigationConflict(c.message, c.details), c.landing) << c.name;
    EXPECT_EQ(isPinnedLinkConflict(c.message, c.details), c.link) << c.name;
  }
}

}  // namespace
}  // namespace vessa
