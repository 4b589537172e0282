#pragma once

// A macOS host on this computer, for the application catalogue: fake
// application folders, a Finder, PlistBuddy and stand-ins for the tools only
// macOS has (mdfind, mdls, defaults, plutil, sips, open, BSD stat and
// mktemp), laid out by mac_stand_in/make_stand_in.sh. sshd sessions given
// sshdOptions() run every command inside a bwrap namespace with the folders
// where macOS keeps them.
//
// The default catalogue, most recently used last: Notes (never used),
// Tool in ~/Applications, Calculator, Safari (in the Dock), 微信; a
// background-only Helper is left out; Finder comes from the Dock alone.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "sshd_fixture.h"

namespace vessa::test {

class MacStandIn {
 public:
  // Whether bwrap is installed and may make namespaces here.
  static bool available();

  // Lays the host out in `directory`, which must exist.
  explicit MacStandIn(std::filesystem::path directory);

  // HOME of the sessions, PATH with the stand-in tools first, and the
  // namespace wrapper.
  SshdOptions sshdOptions() const;
  std::filesystem::path home() const { return directory_ / "home"; }

  // What `script` prints run by `shell` ("dash", "bash --posix") inside the
  // stand-in, with the sessions' HOME and PATH.
  std::string run(const std::string& shell, const std::string& script) const;

  // One more application: `folder` is "Applications", "System/Applications"
  // or "~/Applications"; `bundleId` and `lastUsed` as mdls prints them
  // ("(null)" for none); `colour` RRGGBB of its icon. Returns its host path.
  std::string addApp(const std::string& folder, const std::string& name, const std::string& bundleId,
                     const std::string& lastUsed, const std::string& colour);
  // A new icon of another colour (and size) for the bundle at `hostPath`,
  // dated `mtime`.
  void replaceIcon(const std::string& hostPath, const std::string& colour, std::int64_t mtime, int side = 128);

  // Icon conversions the host's sips made so far.
  int sipsConversions() const;
  // The conversion (1 is the first ever) that gives more than 4 MiB, so that
  // its batch's answer is refused; 0 for none.
  void failConversion(int number);
  // The paths the host's open was given, one a line.
  std::string openedPaths() const;

 private:
  void make(const std::vector<std::string>& arguments) const;

  std::filesystem::path directory_;
};

}  // namespace vessa::test
