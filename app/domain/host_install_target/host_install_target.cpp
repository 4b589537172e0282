/*
 * Builds the download address for a computer family and the two texts that embed it, the agent
 * prompt and the share text. Both texts get the address from hostInstallDownloadUrl, so a changed
 * path reaches them together.
 */
#include "domain/host_install_target/host_install_target.h"

#include <string_view>

#include "domain/host_install_target/makers_web_site.h"

namespace vessa {

namespace {

// Paths begin with a slash, so the site address must not end with one. An unknown target falls
// through to the general page.
std::string_view downloadPath(HostInstallTarget target) {
  switch (target) {
    case HostInstallTarget::mac:
      return "/download/macos";
    case HostInstallTarget::linux:
      return "/download/linux";
    case HostInstallTarget::unknown:
      break;
  }
  return "/about";
}

}  // namespace

std::string hostInstallDownloadUrl(HostInstallTarget target, std::optional<std::string> src) {
  std::string url(kMakersWebSiteAddress);
  url += downloadPath(target);
  // Without a src no question mark is added; with "share" the mac path ends in
  // /download/macos?src=share.
  if (src) url += "?src=" + *src;
  return url;
}

// Calls hostInstallDownloadUrl without a src, so these addresses stay bare, unlike the one in the
// share text.
std::string hostInstallAgentPrompt(HostInstallTarget target, std::optional<std::string> code) {
  std::string prompt;
  switch (target) {
    case HostInstallTarget::mac:
      prompt = "Install Vessa Link with `brew install --cask pellwickhq/tap/vessalink`. If Homebrew is unavailable, "
               "download the DMG from " +
               hostInstallDownloadUrl(target) + " and install it in /Applications. Then run `open -a \"Vessa Link\"`.";
      break;
    case HostInstallTarget::linux:
      prompt = "Install the Vessa Link host on this computer: download the .deb from " + hostInstallDownloadUrl(target) +
               " and install it with `sudo apt install ./vessalink_*.deb`. Then run `vessalink`.";
      break;
    case HostInstallTarget::unknown:
      prompt = "Install the Vessa Link host on this computer. Downloads for every supported platform are at " +
               hostInstallDownloadUrl(target) +
               " \u2014 pick the one for this operating system, install it, and launch Vessa Link.";
      break;
  }
  // Appended after the switch, so the pairing sentence ends the prompt for each target. It begins
  // with a space because the texts above end at their full stop.
  if (code) prompt += " In the setup assistant, enter pairing code " + *code + ".";
  return prompt;
}

std::string hostInstallShareText(HostInstallTarget target, std::optional<std::string> code) {
  std::string text = "Install the Vessa Link host on ";
  // Linux and unknown share the neutral wording; only their addresses differ.
  text += target == HostInstallTarget::mac ? "your Mac" : "your computer";
  text += ": " + hostInstallDownloadUrl(target, "share");
  if (code) text += "\nPairing code: " + *code + " (valid 24 h)";
  return text;
}

}  // namespace vessa
