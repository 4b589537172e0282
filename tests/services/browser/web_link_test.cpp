/*
 * Checks that launchWebAddress passes an address unchanged to the desktop's handler for web links.
 * Each address gets a child process with a desktop of its own, made of a temporary directory and
 * XDG variables, and the child reports the outcome through its exit code.
 */
#include "services/browser/web_link.h"

#include <gio/gio.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "support/temp_dir.h"

namespace vessa {
namespace {

void writeFile(const std::filesystem::path& path, const std::string& text) {
  std::filesystem::create_directories(path.parent_path());
  // The temporary stream closes at the end of the statement, so the text is written out before
  // anything uses the file.
  std::ofstream(path) << text;
}

// In a child process, because GIO reads the desktop's handler settings once
// per process: a desktop whose https handler writes the address it was given
// to a file. True when the address arrived there unchanged.
bool openedThroughDesktopHandler(const std::string& address) {
  test::TempDir desktop;
  const auto received = desktop / "received";
  const auto handler = desktop / "handler.sh";
  // The script writes to a .part file and renames it, so the waiting loop never sees a
  // half-written address.
  writeFile(handler, "#!/bin/sh\nprintf '%s' \"$1\" > '" + received.string() + ".part' && mv '" +
                         received.string() + ".part' '" + received.string() + "'\n");
  ::chmod(handler.c_str(), 0700);
  writeFile(desktop / "data/applications/test-browser.desktop",
            "[Desktop Entry]\nType=Application\nName=Test browser\nExec=" + handler.string() +
                " %u\nMimeType=x-scheme-handler/https;x-scheme-handler/http;\n");
  writeFile(desktop / "config/mimeapps.list",
            "[Default Applications]\nx-scheme-handler/https=test-browser.desktop\n"
            "x-scheme-handler/http=test-browser.desktop\n");
  ::setenv("XDG_CONFIG_HOME", (desktop / "config").c_str(), 1);
  ::setenv("XDG_DATA_HOME", (desktop / "data").c_str(), 1);
  ::setenv("XDG_DATA_DIRS", (desktop / "data").c_str(), 1);
  ::unsetenv("XDG_CONFIG_DIRS");

  launchWebAddress(address);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // Runs GIO's pending work while polling. If time runs out, the file is missing, the text stays
  // empty and the comparison fails.
  while (!std::filesystem::exists(received) && std::chrono::steady_clock::now() < deadline) {
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  std::ifstream file(received);
  std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  return text == address;
}

TEST(WebLink, addresses_open_in_the_desktop_browser_even_on_loopback) {
  // This style starts the test program afresh for the child, so no GIO state is inherited.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  for (const char* address : {"https://vessalink.app/privacy?lang=en&x=1", "http://127.0.0.1:8080/preview"}) {
    SCOPED_TRACE(address);
    // _Exit ends the child at once, without exit handlers.
    EXPECT_EXIT(std::_Exit(openedThroughDesktopHandler(address) ? 0 : 1), testing::ExitedWithCode(0), "");
  }
}

}  // namespace
}  // namespace vessa
