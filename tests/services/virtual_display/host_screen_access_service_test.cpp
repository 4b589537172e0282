/*
 * Checks how a session's screen access grant moves to a new token on a host reached over ssh. A
 * grant is a file named by its token that holds JSON with the session's id. The tests write such
 * files straight into the server's home, call the rotation through the service, and compare the
 * folder's whole content afterwards, so a stray or missing file shows up too.
 */
#include "services/virtual_display/host_screen_access_service.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>

#include "core/text/json.h"
#include "support/file_helpers.h"
#include "support/sshd_session.h"

namespace vessa {
namespace {

namespace fs = std::filesystem;

constexpr const char* kFirst = "0b6f9c1e-5d2a-4b7e-9a61-2f3c4d5e6f70";
constexpr const char* kSecond = "1c7a0d2f-6e3b-4c8f-8b72-3a4d5e6f7081";
constexpr const char* kOther = "2d8b1e3a-7f4c-4d9a-9c83-4b5e6f708192";
constexpr const char* kNew = "3e9c2f4b-8a5d-4eab-ad94-5c6f708192a3";

class HostScreenAccessServiceTest : public test::SshdSessionTest {
 protected:
  fs::path grants() const { return sshd_->home() / ".vessalink/run/broker-grants"; }
  // Creates the folder on first use, so a test that never calls this starts without one.
  void grant(const char* token, const std::string& content) {
    fs::create_directories(grants());
    std::ofstream(grants() / token) << content;
  }
  // Every grant file by name, with its content.
  std::map<std::string, std::string> grantFiles() const {
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::directory_iterator(grants())) {
      files[entry.path().filename().string()] = test::readWholeFile(entry.path());
    }
    return files;
  }
  // Waits for the rotation to finish and lets its failure through as an exception.
  void rotate(const std::string& sessionId, const std::string& token) {
    run(HostScreenAccessService(handle_).rotateSessionToken(sessionId, token));
  }
};

TEST_F(HostScreenAccessServiceTest, a_resumed_session_keeps_its_grant_under_the_new_token_alone) {
  // Two grants name the session; the one listed last moves.
  grant(kFirst, R"({"sessionId":"s1","agent":"Claude","grantedAt":"2026-01-01T00:00:00.000Z"})");
  grant(kSecond, R"({"sessionId":"s1","agent":"Claude","grantedAt":"2026-02-01T00:00:00.000Z"})");
  grant(kOther, R"({"sessionId":"s2","agent":"Codex","grantedAt":"2026-02-01T00:00:00.000Z"})");
  rotate("s1", kNew);
  // Both old files of s1 are gone, and the new one has the February date, so it carries the second
  // grant's content. The grant of s2 is untouched.
  EXPECT_EQ(grantFiles(), (std::map<std::string, std::string>{
                              {kOther, R"({"sessionId":"s2","agent":"Codex","grantedAt":"2026-02-01T00:00:00.000Z"})"},
                              {kNew, R"({"sessionId":"s1","agent":"Claude","grantedAt":"2026-02-01T00:00:00.000Z"})"},
                          }));
  // The test made this folder and its files with default permissions; the rotation has to narrow
  // access to the owner.
  EXPECT_EQ(test::permissionBits(grants()), 0700u);
  EXPECT_EQ(test::permissionBits(grants() / kNew), 0600u);
}

TEST_F(HostScreenAccessServiceTest, a_session_without_a_grant_gets_none) {
  rotate("s1", kNew);
  EXPECT_FALSE(fs::exists(sshd_->home() / ".vessalink")) << "rotation made the grant folder";

  // With the folder present but no grant for s1, nothing is added. The file that does not parse
  // neither stops the search nor gets removed.
  grant(kOther, R"({"sessionId":"s2"})");
  grant(kFirst, "not json");
  rotate("s1", kNew);
  EXPECT_EQ(grantFiles(), (std::map<std::string, std::string>{{kOther, R"({"sessionId":"s2"})"}, {kFirst, "not json"}}));
}

TEST_F(HostScreenAccessServiceTest, a_grant_the_host_cannot_write_fails_and_leaves_the_old_one) {
  grant(kFirst, R"({"sessionId":"s1"})");
  // A folder already holding the new token's name makes it impossible to put a file there. The old
  // grant must survive that, so it may be removed only after the new one is written.
  fs::create_directories(grants() / kNew);
  EXPECT_THROW(rotate("s1", kNew), ScreenAccessError);
  EXPECT_EQ(test::readWholeFile(grants() / kFirst), R"({"sessionId":"s1"})");
}

}  // namespace
}  // namespace vessa
