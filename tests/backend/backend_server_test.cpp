/*
 * Each test starts a backend server of its own and looks at it from outside, through HTTP replies
 * and the files in its data directory. They check that secrets stay private and survive a restart,
 * that a key from the environment is used without being stored, that bad requests get the right
 * error status, and that the proxy route answers on its own origin. No server is shared, so no
 * test depends on what another left behind.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "backend/support/backend_server.h"

namespace vessa::backend_test {
namespace {

// A file that is missing or empty gives an empty string, which the length check on the secret then
// catches.
std::string firstLine(const std::filesystem::path& file) {
  std::ifstream in(file);
  std::string line;
  std::getline(in, line);
  return line;
}

TEST(BackendServer, keeps_its_secrets_private_and_across_restarts) {
  BackendServer server;
  const Json session = server.signIn("keep@example.com");
  const std::string secret = firstLine(server.dataDir() / "jwt-secret");
  ASSERT_GE(secret.size(), 64u);
  for (const char* name : {"jwt-secret", "publishable-key", "backend.sqlite3", "outbox.txt"}) {
    struct stat info {};
    ASSERT_EQ(::stat((server.dataDir() / name).c_str(), &info), 0) << name;
    // st_mode also holds the file type, so the mask keeps the permission bits alone; 0600 lets
    // only the owner read and write.
    EXPECT_EQ(info.st_mode & 0777, 0600u) << name;
  }
  const std::string key = server.publishableKey();

  server.restart();
  EXPECT_EQ(firstLine(server.dataDir() / "jwt-secret"), secret);
  EXPECT_EQ(server.publishableKey(), key);
  // A token issued before the restart still names a live session.
  const HttpReply user = server.call("GET", "/auth/v1/user", std::nullopt, accessTokenOf(session));
  EXPECT_EQ(user.status, 200) << user.body;
}

TEST(BackendServer, takes_the_publishable_key_from_the_environment_without_writing_one) {
  ::setenv("VESSA_BACKEND_PUBLISHABLE_KEY", "vessa_pk_from_environment", 1);
  // The variable is set around this line only, so servers that later tests start in the same
  // process do not take this key.
  BackendServer server;
  ::unsetenv("VESSA_BACKEND_PUBLISHABLE_KEY");
  EXPECT_EQ(server.publishableKey(), "vessa_pk_from_environment");
  EXPECT_FALSE(std::filesystem::exists(server.dataDir() / "publishable-key"));
  EXPECT_EQ(httpRequest("POST", server.url() + "/auth/v1/otp", {{"apikey", "vessa_pk_other"}},
                        toJsonText(Json{{"email", "k@example.com"}}))
                .status,
            401);
  EXPECT_EQ(server.call("POST", "/auth/v1/otp", Json{{"email", "k@example.com"}}).status, 200);
}

TEST(BackendServer, answers_unknown_paths_and_oversized_bodies_with_errors) {
  BackendServer server;
  const HttpReply unknown = server.call("GET", "/nowhere");
  EXPECT_EQ(unknown.status, 404);
  EXPECT_TRUE(unknown.json().contains("message")) << unknown.body;
  const HttpReply unknownFunction =
      server.rpc("no_such_function", Json::object(), accessTokenOf(server.signIn("f@example.com")));
  EXPECT_EQ(unknownFunction.status, 404) << unknownFunction.body;

  // The body is not JSON either, so a 413 shows that its size was judged before its content.
  const std::string huge(5 * 1024 * 1024, 'x');
  const HttpReply tooBig = httpRequest("POST", server.url() + "/auth/v1/otp", {{"apikey", server.publishableKey()}}, huge);
  EXPECT_EQ(tooBig.status, 413);
}

TEST(BackendServer, serves_the_proxy_route_on_a_second_origin_too) {
  BackendServer server({"--proxy-port", "0"});
  // rfind with position 0 returns 0 exactly when the proxy URL begins with the server's own URL.
  ASSERT_NE(server.proxyUrl().rfind(server.url(), 0), 0u) << "the proxy route has its own origin";
  EXPECT_TRUE(server.proxyUrl().ends_with("/sb"));
  EXPECT_EQ(httpRequest("GET", server.proxyUrl() + "/auth/v1/health").status, 200);
  // The same checks apply on either route.
  EXPECT_EQ(httpRequest("GET", server.proxyUrl() + "/auth/v1/user").status, 401);
}

}  // namespace
}  // namespace vessa::backend_test
