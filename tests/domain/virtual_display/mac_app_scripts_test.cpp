#include "domain/virtual_display/mac_app_scripts.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "support/file_helpers.h"
#include "support/host_script_harness.h"
#include "support/temp_dir.h"

namespace vessa {
namespace {

namespace fs = std::filesystem;

class MacAppScriptsTest : public ::testing::Test {
 protected:
  MacAppScriptsTest() : host_(dir_.path()) {}

  // A stand-in for a macOS tool: a script in the host's tool folder that
  // writes its arguments to a file, then runs `body`.
  void shim(const std::string& name, const std::string& body) {
    const fs::path path = host_.toolDir() / name;
    fs::remove(path);
    std::ofstream(path) << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$HOME/" << name
                        << ".args\"\n"
                        << body << "\n";
    fs::permissions(path, fs::perms::owner_all);
  }
  std::string run(const std::string& script) { return host_.run(test::HostShell::dash, script).output; }
  std::string argsOf(const std::string& name) { return test::readWholeFile(host_.home() / (name + ".args")); }

  test::TempDir dir_;
  test::FakeAgentHost host_;
};

TEST_F(MacAppScriptsTest, open_answers_ok_only_for_a_silent_success) {
  struct Case {
    const char* name;
    const char* body;
    const char* answer;
  };
  const Case cases[] = {
      {"silent success", "exit 0", "###OK"},
      {"success with a warning", "echo 'LSOpen warning' >&2; exit 0", "###ERR:open:0\nLSOpen warning"},
      {"failure", "echo 'The application cannot be opened.' >&2; exit 1",
       "###ERR:open:1\nThe application cannot be opened."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    shim("open", c.body);
    EXPECT_EQ(run(macAppOpenCommand("/Applications/Safari.app")), c.answer);
    EXPECT_EQ(argsOf("open"), "/Applications/Safari.app\n");
  }
}

TEST_F(MacAppScriptsTest, a_bundle_path_reaches_the_tool_as_one_argument_and_runs_nothing) {
  const std::string path = "/Applications/it's $(touch ran) \"odd\" `touch ran2`.app";
  shim("open", "exit 0");
  shim("mdls", "echo com.example.odd");
  EXPECT_EQ(run(macAppOpenCommand(path)), "###OK");
  EXPECT_EQ(argsOf("open"), path + "\n");
  EXPECT_EQ(parseMacAppBundleIdRaw(run(macAppBundleIdCommand(path))), "com.example.odd");
  EXPECT_EQ(argsOf("mdls"), "-name\nkMDItemCFBundleIdentifier\n-raw\n" + path + "\n");
  EXPECT_FALSE(fs::exists(host_.home() / "ran"));
  EXPECT_FALSE(fs::exists(host_.home() / "ran2"));
}

TEST_F(MacAppScriptsTest, the_identifier_is_the_first_line_with_text_and_none_for_unknowns) {
  struct Case {
    const char* name;
    const char* body;  // none: no mdls on the host
    std::optional<std::string> id;
  };
  const Case cases[] = {
      {"an identifier", "printf '  com.apple.Safari  \\n'", "com.apple.Safari"},
      {"blank lines first", "printf '\\n  \\ncom.apple.Notes'", "com.apple.Notes"},
      {"unknown", "printf '(null)'", std::nullopt},
      {"nothing printed", "exit 1", std::nullopt},
      {"no mdls", nullptr, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.body) {
      shim("mdls", c.body);
    } else {
      host_.removeTool("mdls");
    }
    EXPECT_EQ(parseMacAppBundleIdRaw(run(macAppBundleIdCommand("/Applications/Safari.app"))), c.id);
  }
}

TEST(MacAppNames, bundle_paths_and_names) {
  struct Case {
    const char* path;
    bool bundle;
    const char* name;
  };
  const Case cases[] = {
      {"/Applications/Safari.app", true, "/Applications/Safari"},
      {"Safari.app", false, "Safari"},
      {"/Applications/Safari.app/", false, "/Applications/Safari.app/"},
      {"/Applications/notes.txt", false, "/Applications/notes.txt"},
      {"/x/.app", true, "/x/"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(isMacAppBundlePath(c.path), c.bundle) << c.path;
    EXPECT_EQ(stripAppSuffix(c.path), c.name) << c.path;
  }
}

}  // namespace
}  // namespace vessa
