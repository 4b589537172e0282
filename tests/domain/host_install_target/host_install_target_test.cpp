/*
 * Pins the exact wording of the three builders that tell a user how to install the host: the
 * download address, the prompt for an agent, and the text to share. The tests walk tables that
 * pair a target and an optional word or code with the complete expected string, so a changed space
 * or full stop fails. The address comes from the shared constant, so the tables follow it when it
 * changes.
 */
#include "domain/host_install_target/host_install_target.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "domain/host_install_target/makers_web_site.h"

namespace vessa {
namespace {

using Target = HostInstallTarget;

// The expected strings bring their own leading slash, so the address is joined to them as it
// stands.
const std::string site(kMakersWebSiteAddress);

TEST(HostInstallDownloadUrl, each_target_has_its_page_and_the_source_word_is_the_only_query) {
  struct Case {
    Target target;
    std::optional<std::string> src;
    std::string url;
  };
  // With no source word the question mark is left out too. An unknown target falls back to the
  // about page and still carries its word.
  const Case cases[] = {
      {Target::linux, std::nullopt, site + "/download/linux"},
      {Target::linux, "mission", site + "/download/linux?src=mission"},
      {Target::mac, std::nullopt, site + "/download/macos"},
      {Target::mac, "share", site + "/download/macos?src=share"},
      {Target::unknown, std::nullopt, site + "/about"},
      {Target::unknown, "share", site + "/about?src=share"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(hostInstallDownloadUrl(c.target, c.src), c.url) << c.url;
  }
  EXPECT_TRUE(site.starts_with("https://")) << "every address the texts carry is HTTPS";
}

TEST(HostInstallAgentPrompt, names_the_targets_command_and_adds_the_pairing_sentence_only_with_a_code) {
  struct Case {
    Target target;
    std::optional<std::string> code;
    std::string prompt;
  };
  const std::string linuxPrompt = "Install the Vessa Link host on this computer: download the .deb from " + site +
                                  "/download/linux and install it with `sudo apt install ./vessalink_*.deb`. "
                                  "Then run `vessalink`.";
  // The pairing sentence is added after a finished prompt, so it starts with a space. The code is
  // text, not a number: 042042 keeps its leading zero.
  const Case cases[] = {
      {Target::linux, std::nullopt, linuxPrompt},
      {Target::linux, "123456789", linuxPrompt + " In the setup assistant, enter pairing code 123456789."},
      {Target::mac, std::nullopt,
       "Install Vessa Link with `brew install --cask pellwickhq/tap/vessalink`. If Homebrew is unavailable, download "
       "the DMG from " +
           site + "/download/macos and install it in /Applications. Then run `open -a \"Vessa Link\"`."},
      {Target::unknown, std::nullopt,
       "Install the Vessa Link host on this computer. Downloads for every supported platform are at " + site +
           "/about \xE2\x80\x94 pick the one for this operating system, install it, and launch Vessa Link."},
      {Target::unknown, "042042",
       "Install the Vessa Link host on this computer. Downloads for every supported platform are at " + site +
           "/about \xE2\x80\x94 pick the one for this operating system, install it, and launch Vessa Link. In the "
           "setup assistant, enter pairing code 042042."},
  };
  for (const auto& c : cases) {
    const std::string prompt = hostInstallAgentPrompt(c.target, c.code);
    EXPECT_EQ(prompt, c.prompt);
    EXPECT_EQ(prompt.find("?src="), std::string::npos) << "the prompt's address carries no source";
  }
}

TEST(HostInstallShareText, is_one_line_with_the_shared_address_and_a_second_for_the_code) {
  struct Case {
    Target target;
    std::optional<std::string> code;
    std::string text;
  };
  // The mac text says "your Mac", while linux and unknown both say "your computer". The line feed
  // belongs to the code: without one the text stays a single line, and no case ends in a line
  // feed.
  const Case cases[] = {
      {Target::unknown, std::nullopt, "Install the Vessa Link host on your computer: " + site + "/about?src=share"},
      {Target::linux, std::nullopt, "Install the Vessa Link host on your computer: " + site + "/download/linux?src=share"},
      {Target::mac, "123456789",
       "Install the Vessa Link host on your Mac: " + site + "/download/macos?src=share\nPairing code: 123456789 (valid 24 h)"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(hostInstallShareText(c.target, c.code), c.text);
  }
}

}  // namespace
}  // namespace vessa
