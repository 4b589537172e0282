// The release catalogue: seeded by the operator from a file in the data
// directory, readable by every signed-in user, writable by none.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "backend/backend.h"
#include "backend/support/backend_server.h"
#include "core/base/errors.h"

namespace vessa::backend_test {
namespace {

// Owns one fresh directory for the length of a scope. Declare it before any server or store that
// uses it, so that those are destroyed first and the files go last.
class DataDir {
 public:
  DataDir() {
    char pattern[] = "/tmp/rest-releases-XXXXXX";
    // ADD_FAILURE records the problem without returning; the ASSERT macros contain a return
    // statement that a constructor does not allow.
    if (::mkdtemp(pattern) == nullptr) ADD_FAILURE() << "no temporary directory";
    path_ = pattern;
  }
  ~DataDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  const std::filesystem::path& path() const { return path_; }
  // The temporary stream truncates an existing file and closes at the end of the statement, so the
  // full text is written before a server started afterwards reads it.
  void writeReleases(const std::string& text) const { std::ofstream(path_ / "app_releases.json") << text; }

 private:
  std::filesystem::path path_;
};

const Json kStable = {{"id", "linux-stable-312"},
                      {"platform", "linux"},
                      {"channel", "stable"},
                      {"version", "1.4.0"},
                      {"build_number", 312},
                      {"min_supported_build", nullptr},
                      {"release_notes", "Fixes"},
                      {"release_url", "https://vessa.link/download/vessa-link-1.4.0.tar.gz"},
                      {"macos_ed_signature", nullptr},
                      {"published_at", "2026-12-01T10:00:00Z"},
                      // The operator's stamp is replaced by the server's.
                      {"updated_at", "2099-01-01T00:00:00Z"}};
// Leaves out release_notes, which must read back as null, and gives its time with an offset and a
// short fraction to show that the server normalises both.
const Json kBeta = {{"id", "linux-beta-320"},
                    {"platform", "linux"},
                    {"channel", "beta"},
                    {"version", "1.5.0-beta.1"},
                    {"build_number", 320},
                    {"min_supported_build", 300},
                    {"release_url", "https://vessa.link/download/vessa-link-1.5.0-beta.1.tar.gz"},
                    {"published_at", "2026-12-10T08:30:00.25+01:00"}};

// The downlink order, so a release with a newer stamp appears later in the reply.
const std::string kReleasesQuery = "/rest/v1/app_releases?select=*&order=updated_at.asc,id.asc";

// Three servers run in turn on one directory: the first seeds it, the second finds an unchanged
// file and the third finds one changed release. The inner blocks shut each server down before the
// next opens the same data.
TEST(RestReleases, seeded_releases_are_read_by_every_user_and_restamped_only_when_changed) {
  DataDir dir;
  dir.writeReleases(toJsonText(Json::array({kStable, kBeta})));
  Json first;
  {
    BackendServer server({"--data-dir", dir.path().string()});
    const std::string reader = accessTokenOf(server.signIn("reader@example.com"));
    const HttpReply reply = server.call("GET", kReleasesQuery, std::nullopt, reader);
    ASSERT_EQ(reply.status, 200) << reply.body;
    first = reply.json();
    ASSERT_EQ(first.size(), 2u);
    // Either order is accepted, because it depends on whether the two releases were stamped with
    // the same time; with equal stamps the id puts beta first.
    const Json& beta = first[0]["id"] == "linux-beta-320" ? first[0] : first[1];
    EXPECT_EQ(beta["build_number"], 320);
    EXPECT_EQ(beta["min_supported_build"], 300);
    EXPECT_TRUE(beta["release_notes"].is_null());
    // 08:30:00.25 at +01:00 is 07:30 UTC, and the fraction is written out to six digits.
    EXPECT_EQ(beta["published_at"], "2026-12-10T07:30:00.250000+00:00");
    EXPECT_NE(first[0]["updated_at"], "2099-01-01T00:00:00.000000+00:00");
    EXPECT_EQ(server.call("GET", kReleasesQuery, std::nullopt, accessTokenOf(server.signIn("other@example.com"))).json(),
              first);
  }
  {
    // The same file again: nothing to download anew.
    BackendServer server({"--data-dir", dir.path().string()});
    const std::string reader = accessTokenOf(server.signIn("reader@example.com"));
    // The whole reply is compared, updated_at included, so a restart that restamped unchanged rows
    // would fail here.
    EXPECT_EQ(server.call("GET", kReleasesQuery, std::nullopt, reader).json(), first);
  }
  // Just the notes differ. The stamp inside the file stays the same, so the server has to notice
  // the change from the content.
  Json changed = kStable;
  changed["release_notes"] = "Fixes, and one more";
  dir.writeReleases(toJsonText(Json::array({changed, kBeta})));
  BackendServer server({"--data-dir", dir.path().string()});
  const std::string reader = accessTokenOf(server.signIn("reader@example.com"));
  const Json after = server.call("GET", kReleasesQuery, std::nullopt, reader).json();
  ASSERT_EQ(after.size(), 2u);
  // The changed release moved behind the unchanged one in the downlink order.
  EXPECT_EQ(after[0], first[0]["id"] == "linux-beta-320" ? first[0] : first[1]);
  EXPECT_EQ(after[1]["id"], "linux-stable-312");
  EXPECT_EQ(after[1]["release_notes"], "Fixes, and one more");
  // Strictly later, so a client whose cursor already passed the old version of this release
  // receives it again.
  EXPECT_GT(*backend::parseTimestamp(after[1]["updated_at"].get<std::string>()),
            *backend::parseTimestamp(after[0]["updated_at"].get<std::string>()));

  // No user writes the catalogue, not even over an existing id.
  for (const auto& [method, path] : std::vector<std::pair<std::string, std::string>>{
           {"POST", "/rest/v1/app_releases?on_conflict=id"}, {"PATCH", "/rest/v1/app_releases?id=eq.linux-stable-312"}}) {
    SCOPED_TRACE(method);
    // One body serves both methods: the POST asks to merge into the existing id, and the PATCH
    // selects that row in its path.
    const HttpReply reply = server.call(method, path, Json{{"id", "linux-stable-312"}, {"release_url", "https://evil"}},
                                        reader, {{"Prefer", "resolution=merge-duplicates"}});
    EXPECT_EQ(reply.status, 403) << reply.body;
    // PostgreSQL's code for insufficient privilege, so the refusal concerns rights and not the
    // shape of the body.
    EXPECT_EQ(reply.json()["code"], "42501");
  }
  // Read again, since a refused status alone would not show that the rows stayed as they were.
  EXPECT_EQ(server.call("GET", kReleasesQuery, std::nullopt, reader).json(), after);
}

TEST(RestReleases, a_malformed_catalogue_stops_the_server_with_the_reason) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"not JSON", "[{"},
      {"not an array", toJsonText(kStable)},
      {"release without an id", toJsonText(Json::array({Json{{"platform", "linux"}}}))},
      {"unknown column", toJsonText(Json::array({Json{{"id", "r"}, {"colour", "red"}}}))},
      {"bad time", toJsonText(Json::array({Json{{"id", "r"}, {"published_at", "someday"}}}))},
      {"missing required column", toJsonText(Json::array({Json{{"id", "r"}, {"platform", "linux"}}}))},
  };
  for (const auto& [name, text] : cases) {
    SCOPED_TRACE(name);
    // A new directory for each case, so no store or catalogue is carried over from the one before.
    DataDir dir;
    dir.writeReleases(text);
    backend::BackendConfig config;
    config.dataDir = dir.path();
    config.publishableKey = "key";
    config.jwtSecret = "secret";
    try {
      // The backend is built in the test's own process so that the exception can be caught here.
      // Seeding happens during construction, so a bad file means that no backend object ever
      // exists.
      backend::Backend backend(config, std::make_unique<backend::SqliteBackendStore>(dir.path() / "store.sqlite3"));
      ADD_FAILURE() << "started";
    } catch (const InvalidDataError& error) {
      // The message has to name the file, so that the operator knows which one to correct.
      EXPECT_NE(error.message().find("app_releases.json"), std::string::npos) << error.message();
    }
  }
}

}  // namespace
}  // namespace vessa::backend_test
