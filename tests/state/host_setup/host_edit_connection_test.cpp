#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "core/base/errors.h"
#include "core/text/uuid.h"
#include "services/connection/host_connection.h"
#include "services/ssh/ssh_handle.h"
#include "support/sshd_fixture.h"
#include "host_edit_fixture.h"

namespace vessa {
namespace {

std::size_t countOf(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++count;
  return count;
}

std::string readText(const std::filesystem::path& path) {
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A system user with a password, for the password login; made with the
// system's own tools and removed with its home. Only root can make one.
class LocalPasswordUser {
 public:
  static bool possible() { return ::geteuid() == 0 && std::system("command -v useradd chpasswd userdel >/dev/null") == 0; }

  explicit LocalPasswordUser(const std::string& password) : name_("vessapw" + uuidV4().substr(0, 8)) {
    made_ = std::system(("useradd -m -s /bin/sh " + name_ + " >/dev/null 2>&1").c_str()) == 0;
    if (!made_) return;
    // chpasswd takes everything after the colon as the password, blanks too.
    std::FILE* input = ::popen("chpasswd", "w");
    if (input == nullptr) return;
    std::fputs((name_ + ":" + password + "\n").c_str(), input);
    passwordSet_ = ::pclose(input) == 0;
  }
  ~LocalPasswordUser() {
    if (made_) std::system(("userdel -r -f " + name_ + " >/dev/null 2>&1").c_str());
  }
  LocalPasswordUser(const LocalPasswordUser&) = delete;
  LocalPasswordUser& operator=(const LocalPasswordUser&) = delete;

  bool ready() const { return made_ && passwordSet_; }
  const std::string& name() const { return name_; }
  std::filesystem::path home() const { return std::filesystem::path("/home") / name_; }

 private:
  std::string name_;
  bool made_ = false;
  bool passwordSet_ = false;
};

// Saved hosts reached through a private sshd on 127.0.0.1 by the real
// connectors, the user a system one with a key or a password.
class HostEditConnectionTest : public test::HostEditFixture {
 protected:
  void SetUp() override {
    if (!test::SshdFixture::available()) GTEST_SKIP() << "sshd is not installed";
  }

  // A command run over the host's connection; empty when it did not connect.
  std::string runOn(const std::string& hostId, const std::string& command) {
    auto connection = await(connections()->get(hostId));
    auto handle = await(connection->readyHandle(seconds(20)).start());
    if (!handle) return {};
    auto output = handle->run(command).start();
    EXPECT_TRUE(test::runUntilReal(loop(), [&] { return output.isCompleted(); }));
    return output.hasError() ? std::string() : output.value();
  }

  // A key the server does not know yet, which from now on is the only one
  // it lets in.
  std::string replaceAuthorizedKey(test::SshdFixture& sshd) {
    const auto path = sshd.directory() / "second_key";
    const auto made = std::system(("ssh-keygen -q -t ed25519 -N '' -f " + path.string() + " >/dev/null").c_str());
    EXPECT_EQ(made, 0) << "ssh-keygen failed";
    std::ofstream(sshd.directory() / "authorized_keys", std::ios::trunc) << readText(path.string() + ".pub");
    return readText(path);
  }
};

TEST_F(HostEditConnectionTest, a_saved_host_connects_takes_its_new_key_at_once_and_logs_in_no_more_once_deleted) {
  test::SshdFixture sshd;
  start();
  const auto host = addHost(sshd.host(), sshd.port(), sshd.user(), HostAuth::key, sshd.privateKey());
  EXPECT_EQ(runOn(host.id, "printf first"), "first");
  const auto first = connections()->peek(host.id);
  ASSERT_NE(first, nullptr);

  // As pasted: the key file's trailing line feed comes along.
  const auto second = replaceAuthorizedKey(sshd);
  ASSERT_EQ(second.back(), '\n');
  edit()->startEdit(host);
  edit()->patch([&](HostDraft draft) { return draft.copyWith({.secret = second}); });
  const auto changesBefore = connections()->changes().value();
  run(edit()->save());
  EXPECT_EQ(connections()->peek(host.id), nullptr) << "the connection with the old key went";
  EXPECT_GT(connections()->changes().value(), changesBefore);
  EXPECT_TRUE(first->isDisposed());
  EXPECT_EQ(runOn(host.id, "printf second"), "second") << "the next connection logs in with the new key";
  EXPECT_NE(connections()->peek(host.id), first);

  const auto logins = countOf(sshd.log(), "Accepted publickey");
  edit()->startEdit(host);
  run(edit()->deleteEditing());
  EXPECT_EQ(connections()->peek(host.id), nullptr);
  const auto again = connections()->get(host.id);
  ASSERT_TRUE(runUntil([&] { return again.isCompleted(); }, minutes(1)));
  ASSERT_TRUE(again.hasError()) << "a deleted host still connects";
  const std::exception_ptr refused = again.error();
  const auto* notListed = errorAs<StateError>(refused);
  ASSERT_NE(notListed, nullptr) << describeError(refused);
  EXPECT_EQ(notListed->message(), "Host not connected");
  EXPECT_EQ(countOf(sshd.log(), "Accepted publickey"), logins);
}

TEST_F(HostEditConnectionTest, a_password_host_logs_in_with_the_password_exactly_as_typed) {
  if (!LocalPasswordUser::possible()) GTEST_SKIP() << "making a system user with a password needs root";
  const std::string password = " pass word ";
  LocalPasswordUser user(password);
  ASSERT_TRUE(user.ready()) << "could not make the user " << user.name();
  test::SshdFixture sshd(test::SshdOptions{.allowPasswords = true, .sessionHome = user.home()});
  start();
  const auto host = addHost(sshd.host(), sshd.port(), user.name(), HostAuth::password, password);
  EXPECT_EQ(runOn(host.id, "id -un"), user.name() + "\n");
  EXPECT_EQ(countOf(sshd.log(), "Accepted password for " + user.name()), 1u);
}

}  // namespace
}  // namespace vessa
