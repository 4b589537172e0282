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
  std::ofstream(path) << text;
}

// In a child process, because GIO reads the desktop's handler settings once
// per process: a desktop whose https handler writes the address it was given
// to a file. True when the address arrived there unchanged. With a host id,
// through the opener of that host's chat links.
bool openedThroughDesktopHandler(const std::string& address, const std::string& hostId = {}) {
  test::TempDir desktop;
  const auto received = desktop / "received";
  const auto handler = desktop / "handler.sh";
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

  if (hostId.empty()) {
    showWebLink(address);
  } else if (!showWebLink(address, hostId)) {
    return false;
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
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
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  for (const char* address : {"https://vessalink.app/privacy?lang=en&x=1", "http://127.0.0.1:8080/preview"}) {
    SCOPED_TRACE(address);
    EXPECT_EXIT(std::_Exit(openedThroughDesktopHandler(address) ? 0 : 1), testing::ExitedWithCode(0), "");
  }
}

TEST(WebLink, chat_links_open_outside_except_the_hosts_own_addresses_and_other_schemes) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(std::_Exit(openedThroughDesktopHandler("https://example.org/docs?a=1", "host-1") ? 0 : 1),
              testing::ExitedWithCode(0), "");
  for (const char* address : {"http://127.0.0.1:8080/preview", "http://localhost:3000/", "http://[::1]/",
                              "http://169.254.169.254/latest", "mailto:someone@example.org", "file:///etc/passwd",
                              "javascript:alert(1)"}) {
    SCOPED_TRACE(address);
    EXPECT_FALSE(showWebLink(address, "host-1"));
  }
}

}  // namespace
}  // namespace vessa
