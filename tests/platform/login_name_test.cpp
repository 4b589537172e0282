/*
 * Runs loginName() over a table of USER and LOGNAME values, where an empty value has to count the
 * same as an unset one. Both SavedVariable objects are made before the first change and put the
 * real values back at the end, so later tests in the process see the environment they expect.
 */
#include "platform/login_name.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace vessa {
namespace {

// Puts a variable back as it was when the test ends.
class SavedVariable {
 public:
  explicit SavedVariable(const char* name) : name_(name) {
    // Copied into a string, because the text getenv points to can change with a later setenv.
    if (const char* value = std::getenv(name)) value_ = value;
  }
  ~SavedVariable() {
    if (value_) {
      setenv(name_, value_->c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }
  SavedVariable(const SavedVariable&) = delete;
  SavedVariable& operator=(const SavedVariable&) = delete;

 private:
  const char* name_;
  std::optional<std::string> value_;
};

void set(const char* name, const char* value) {
  if (value) {
    setenv(name, value, 1);
  } else {
    unsetenv(name);
  }
}

TEST(LoginName, comes_from_user_then_logname_then_the_user_database) {
  SavedVariable user("USER"), logname("LOGNAME");
  const passwd* entry = getpwuid(getuid());
  // A user without an entry gives an empty name, which the last two cases then expect.
  const std::string fromDatabase = entry && entry->pw_name ? entry->pw_name : "";
  const struct {
    const char* user;
    const char* logname;
    std::string expected;
  } cases[] = {
      {"alice", "bob", "alice"},
      {nullptr, "bob", "bob"},
      {"", "", fromDatabase},
      {nullptr, nullptr, fromDatabase},
  };
  for (const auto& c : cases) {
    set("USER", c.user);
    set("LOGNAME", c.logname);
    EXPECT_EQ(loginName(), c.expected) << (c.user ? c.user : "(unset)") << " " << (c.logname ? c.logname : "(unset)");
  }
}

}  // namespace
}  // namespace vessa
