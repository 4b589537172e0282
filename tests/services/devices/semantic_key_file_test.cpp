/*
 * Tests the file that holds this machine's semantic key: its creation, rotation, permissions and
 * ordering, and its refusal of anything that is not a proper key file. Each test works under its
 * own temporary home and compares what SemanticKeyFile returns with what is really on disk,
 * including file types and modes. ensure and rotate are run through the same checks where they
 * must fail alike, while read answers nullopt in those cases.
 */
#include "services/devices/semantic_key_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <functional>
#include <fstream>
#include <sstream>
#include <string>

#include "core/io/process_runner.h"
#include "support/loop_test.h"
#include "support/temp_dir.h"

namespace vessa {
namespace {

namespace fs = std::filesystem;
using test::LoopTest;

// A file that cannot be opened gives empty text and no error, so a caller that cares has to check
// the type first.
std::string contents(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Replaces an existing file. The stream is a temporary that closes at the end of its statement, so
// the text is on disk on return; the mode is whatever the umask leaves.
void writeFile(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// lstat looks at the entry itself, so a link would report its own mode and not that of its target.
// The mask drops the file type bits.
unsigned modeOf(const fs::path& path) {
  struct stat info {};
  EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
  return info.st_mode & 0777;
}

// Sets an environment variable for one test and puts the old value back.
class ScopedEnvironment {
 public:
  ScopedEnvironment(const char* name, const char* value) : name_(name) {
    // Copied into a string because the pointer from getenv may stop being valid once the variable
    // is changed.
    if (const char* old = std::getenv(name)) previous_ = old;
    if (value) {
      ::setenv(name, value, 1);
    } else {
      ::unsetenv(name);
    }
  }
  ~ScopedEnvironment() {
    if (previous_) {
      ::setenv(name_, previous_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }
  ScopedEnvironment(const ScopedEnvironment&) = delete;
  ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

 private:
  // Not owned: the name must outlive this object, as the string literals passed here do.
  const char* name_;
  std::optional<std::string> previous_;
};

class SemanticKeyFileTest : public LoopTest {
 protected:
  fs::path keyPath() const { return home_ / ".vessalink" / "host-semantic-key"; }

  test::TempDir home_;
  // Uses home_, so it must stay declared after it.
  SemanticKeyFile file_{home_.path().string()};
};

TEST_F(SemanticKeyFileTest, first_ensure_creates_a_private_version_one_key_that_later_calls_return) {
  EXPECT_EQ(file_.path(), keyPath());
  // Reading must not create the file; that is left to ensure.
  EXPECT_EQ(run(file_.read()), std::nullopt);

  auto key = run(file_.ensure());
  EXPECT_EQ(key.version, 1);
  EXPECT_EQ(contents(keyPath()), encodeSemanticKeyJson(key));
  EXPECT_EQ(modeOf(keyPath()), 0600u);
  EXPECT_EQ(modeOf(keyPath().parent_path()), 0700u);
  EXPECT_EQ(run(file_.ensure()), key);
  EXPECT_EQ(run(file_.read()), key);
  // A new object has nothing in memory to answer from, so this key comes from disk.
  EXPECT_EQ(run(SemanticKeyFile(home_.path().string()).read()), key);

  // Only the key file is left: the temporary sibling was renamed over it.
  std::size_t entries = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator(keyPath().parent_path())) ++entries;
  EXPECT_EQ(entries, 1u);
}

// What another device fetches over SSH: the file under the host's HOME,
// read by the host's shell.
TEST_F(SemanticKeyFileTest, a_shell_on_the_host_reads_exactly_the_serialised_key) {
  auto key = run(file_.ensure());
  ProcessOptions cat;
  cat.argv = {"sh", "-c", "cat ~/.vessalink/host-semantic-key"};
  // The shell expands ~ from HOME, which leads it to the temporary home instead of the real one.
  cat.environment = {{"HOME", home_.path().string()}};
  auto result = run(runProcess(std::move(cat)));
  ASSERT_EQ(result.exitCode, 0) << result.standardError;
  EXPECT_EQ(result.standardOutput, encodeSemanticKeyJson(key));
  EXPECT_EQ(parseSemanticKeyJson(Json(result.standardOutput)), key);
}

TEST_F(SemanticKeyFileTest, a_file_that_is_not_a_key_is_refused_and_left_alone) {
  test::TempDir elsewhere;
  // A fully valid key placed outside the home. In the link case the content would be accepted, so
  // the refusal can only be about the link.
  const auto realKey = encodeSemanticKeyJson(newSemanticKey(2));
  writeFile(elsewhere / "key", realKey);
  struct Case {
    const char* name;
    std::function<void(const fs::path&)> place;
  };
  const Case cases[] = {
      {"garbage", [](const fs::path& path) { writeFile(path, "garbage"); }},
      {"version 0", [](const fs::path& path) {
         writeFile(path, R"({"v":0,"key":"AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8="})");
       }},
      {"empty", [](const fs::path& path) { writeFile(path, ""); }},
      {"directory", [](const fs::path& path) { fs::create_directories(path); }},
      {"symbolic link to a key", [&](const fs::path& path) {
         fs::create_directories(path.parent_path());
         fs::create_symlink(elsewhere / "key", path);
       }},
  };
  for (const auto& test : cases) {
    // Clears the previous case together with its directory, so each case also has to create the
    // directory it needs.
    fs::remove_all(keyPath().parent_path());
    test.place(keyPath());
    // symlink_status does not follow links, so the link case is recorded as a link. Only regular
    // files have their contents compared; for the others the unchanged type is the check.
    auto typeBefore = fs::symlink_status(keyPath()).type();
    auto before = typeBefore == fs::file_type::regular ? contents(keyPath()) : std::string();

    EXPECT_EQ(run(file_.read()), std::nullopt) << test.name;
    // Both members have the same signature, so one loop can demand the same refusal from each.
    // Rotation must not become a way to overwrite a file that ensure refuses.
    for (auto operation : {&SemanticKeyFile::ensure, &SemanticKeyFile::rotate}) {
      try {
        run((file_.*operation)());
        ADD_FAILURE() << test.name;
      } catch (const FormatError& error) {
        EXPECT_EQ(error.message(), "Invalid semantic key file") << test.name;
      }
    }
    if (typeBefore == fs::file_type::regular) {
      EXPECT_EQ(contents(keyPath()), before) << test.name;
    }
    EXPECT_EQ(fs::symlink_status(keyPath()).type(), typeBefore) << test.name;
  }
  // Nothing is removed after the last case, so its link is still in place here. Its target must be
  // untouched as well.
  EXPECT_TRUE(fs::is_symlink(keyPath()));
  EXPECT_EQ(contents(elsewhere / "key"), realKey);
}

TEST_F(SemanticKeyFileTest, rotation_raises_the_version_with_a_new_key) {
  // With no file yet, rotation starts at version 1 just as ensure does.
  EXPECT_EQ(run(file_.rotate()).version, 1);

  const SemanticKey third = newSemanticKey(3);
  writeFile(keyPath(), encodeSemanticKeyJson(third));
  // The new version is the stored one plus one, here 3 + 1 = 4. The planted file had an ordinary
  // mode, so the 0600 below comes from the rotation.
  auto fourth = run(file_.rotate());
  EXPECT_EQ(fourth.version, 4);
  EXPECT_NE(fourth.key, third.key);
  EXPECT_EQ(run(file_.read()), fourth);
  EXPECT_EQ(modeOf(keyPath()), 0600u);
}

TEST_F(SemanticKeyFileTest, operations_started_together_run_one_after_another_in_call_order) {
  auto first = file_.ensure().start();
  auto second = file_.ensure().start();
  auto rotated = file_.rotate().start();
  // A copy of file_, gone at the end of this statement. Its task still takes its turn behind the
  // three before it: the first two give version 1, the rotation gives 2, and this one returns the
  // rotated key.
  auto last = SemanticKeyFile(file_).ensure().start();
  auto key = await(first);
  EXPECT_EQ(key.version, 1);
  EXPECT_EQ(await(second), key);
  EXPECT_EQ(await(rotated).version, 2);
  EXPECT_EQ(await(last), await(rotated));

  // A failed operation does not hold up the ones behind it.
  writeFile(keyPath(), "garbage");
  auto failing = file_.ensure().start();
  auto behind = file_.rotate().start();
  EXPECT_THROW(await(failing), FormatError);
  // This one reaches its turn and then fails on the same garbage. Had the first failure blocked
  // the queue, the wait would not end in a FormatError.
  EXPECT_THROW(await(behind), FormatError);
}

TEST_F(SemanticKeyFileTest, without_a_home_there_is_no_key_file) {
  // An empty home is treated like a missing one; otherwise the path would be built from nothing
  // and no longer lie under a home.
  for (const auto& home : {std::optional<std::string>(), std::optional<std::string>("")}) {
    SemanticKeyFile file(home);
    EXPECT_EQ(file.path(), std::nullopt);
    EXPECT_EQ(run(file.read()), std::nullopt);
    for (auto operation : {&SemanticKeyFile::ensure, &SemanticKeyFile::rotate}) {
      try {
        run((file.*operation)());
        ADD_FAILURE() << "no error";
      } catch (const UnsupportedError& error) {
        EXPECT_EQ(error.message(), "Semantic keys require a desktop platform");
      }
    }
  }
  {
    // The inner block puts HOME back before the next object sets it, so the two changes do not
    // overlap.
    ScopedEnvironment noHome("HOME", nullptr);
    EXPECT_EQ(SemanticKeyFile::fromEnvironment().path(), std::nullopt);
  }
  ScopedEnvironment home("HOME", home_.path().c_str());
  EXPECT_EQ(SemanticKeyFile::fromEnvironment().path(), keyPath());
}

TEST_F(SemanticKeyFileTest, private_directory_is_tightened_and_never_followed_through_a_link) {
  fs::create_directories(keyPath().parent_path());
  // A directory left open to others is narrowed to 0700 by ensure instead of being accepted as it
  // stands.
  fs::permissions(keyPath().parent_path(), fs::perms(0755));
  run(file_.ensure());
  EXPECT_EQ(modeOf(keyPath().parent_path()), 0700u);

  test::TempDir elsewhere;
  test::TempDir linkedHome;
  // Here the private directory itself is a link. ensure has to fail before it writes, or the key
  // would land in a directory chosen by whoever made the link.
  fs::create_symlink(elsewhere.path(), linkedHome / ".vessalink");
  SemanticKeyFile linked(linkedHome.path().string());
  EXPECT_THROW(run(linked.ensure()), SemanticKeyFileError);
  EXPECT_FALSE(fs::exists(elsewhere / "host-semantic-key"));
}

TEST_F(SemanticKeyFileTest, unconfirmed_mode_fails_with_the_path_and_not_the_key) {
  test::TempDir tools;
  // Placed first in PATH, this chmod always fails, while the other programs are still found in the
  // directories behind it.
  writeFile(tools / "chmod", "#!/bin/sh\nexit 1\n");
  fs::permissions(tools / "chmod", fs::perms(0755));
  std::string path = tools.path().string() + ":" + (std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin");
  ScopedEnvironment failingChmod("PATH", path.c_str());

  try {
    run(file_.ensure());
    ADD_FAILURE() << "no error";
  } catch (const SemanticKeyFileError& error) {
    EXPECT_EQ(error.kind(), "file-system");
    EXPECT_EQ(error.message(), "Failed to protect semantic key: " + keyPath().string());
    // The key file has already been written when the mode cannot be confirmed. Its key text is
    // read back so that the test can show the error names the path but not the key.
    auto written = parseSemanticKeyJson(Json(contents(keyPath())));
    ASSERT_TRUE(written);
    auto keyText = parseJson(contents(keyPath()))["key"].get<std::string>();
    EXPECT_EQ(std::string(error.what()).find(keyText), std::string::npos);
  }
}

}  // namespace
}  // namespace vessa
