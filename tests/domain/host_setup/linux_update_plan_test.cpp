#include "domain/host_setup/linux_update_plan.h"

#include <gtest/gtest.h>

#include <functional>

namespace vessa {
namespace {

using std::chrono::milliseconds;

constexpr const char* kDeb = "https://dl.example.org/releases/linux/1.11.26/vessalink_1.11.26_amd64.deb";
constexpr const char* kArmDeb = "https://dl.example.org/releases/linux/1.11.26/vessalink_1.11.26_arm64.deb";
constexpr const char* kArmAppImage =
    "https://dl.example.org/releases/linux/appimage/1.11.26/arm64/VessaLink-1.11.26-arm64.AppImage";

// The argument error `call` raises, as what() shows it; empty when it raises none.
std::string argumentErrorOf(const std::function<void()>& call) {
  try {
    call();
  } catch (const LinuxUpdateArgumentError& error) {
    return error.what();
  }
  return "";
}

TEST(LinuxDebArch, abi_names_map_to_package_architectures) {
  EXPECT_EQ(linuxDebArchForAbi("linux_x64"), LinuxDebArch::amd64);
  EXPECT_EQ(linuxDebArchForAbi("linux_arm64"), LinuxDebArch::arm64);
  EXPECT_EQ(linuxDebArchForAbi("linux_ia32"), std::nullopt);
  EXPECT_EQ(linuxDebArchForAbi("macos_arm64"), std::nullopt);
  EXPECT_EQ(linuxDebArchName(LinuxDebArch::amd64), "amd64");
  EXPECT_EQ(linuxDebArchName(LinuxDebArch::arm64), "arm64");
#if defined(__x86_64__)
  EXPECT_EQ(runningLinuxDebArch(), LinuxDebArch::amd64);
#elif defined(__aarch64__)
  EXPECT_EQ(runningLinuxDebArch(), LinuxDebArch::arm64);
#endif
}

TEST(LinuxUpdateUrls, one_release_address_gives_every_download_of_the_other_architecture) {
  struct Case {
    const char* release;
    const char* deb;
    const char* sums;
    const char* appImage;
    const char* appImageSums;
  };
  const Case cases[] = {
      {kDeb, kArmDeb, "https://dl.example.org/releases/linux/1.11.26/SHA256SUMS", kArmAppImage,
       "https://dl.example.org/releases/linux/appimage/1.11.26/arm64/VessaLink-1.11.26-arm64.AppImage.sha256"},
      {"https://dl.example.org:8443/linux/1.11.26/vessalink_1.11.26_amd64.deb?token=a%20b#top",
       "https://dl.example.org:8443/linux/1.11.26/vessalink_1.11.26_arm64.deb?token=a%20b#top",
       "https://dl.example.org:8443/linux/1.11.26/SHA256SUMS?token=a%20b#top",
       "https://dl.example.org:8443/linux/appimage/1.11.26/arm64/VessaLink-1.11.26-arm64.AppImage?token=a%20b#top",
       "https://dl.example.org:8443/linux/appimage/1.11.26/arm64/"
       "VessaLink-1.11.26-arm64.AppImage.sha256?token=a%20b#top"},
      // A release that already points at an AppImage is turned into the package beside it.
      {"https://dl.example.org/releases/linux/appimage/1.11.26/amd64/VessaLink-1.11.26-amd64.AppImage", kArmDeb,
       "https://dl.example.org/releases/linux/1.11.26/SHA256SUMS", kArmAppImage,
       "https://dl.example.org/releases/linux/appimage/1.11.26/arm64/VessaLink-1.11.26-arm64.AppImage.sha256"},
  };
  for (const auto& c : cases) {
    const std::string deb = LinuxUpdateUrls::forArch(c.release, LinuxDebArch::arm64);
    EXPECT_EQ(deb, c.deb) << c.release;
    EXPECT_EQ(LinuxUpdateUrls::checksumsFor(deb), c.sums) << c.release;
    const std::string appImage = LinuxAppImageUrls::forArch(c.release, LinuxDebArch::arm64);
    EXPECT_EQ(appImage, c.appImage) << c.release;
    EXPECT_EQ(LinuxAppImageUrls::checksumsFor(appImage), c.appImageSums) << c.release;
  }
  EXPECT_EQ(LinuxUpdateUrls::fileNameFor(kArmDeb), "vessalink_1.11.26_arm64.deb");
}

TEST(LinuxUpdateUrls, appimage_and_package_addresses_convert_back_and_forth) {
  const std::string appImage = LinuxAppImageUrls::forArch(kDeb, LinuxDebArch::arm64);
  EXPECT_EQ(LinuxAppImageUrls::debFor(appImage, LinuxDebArch::amd64), kDeb);
  EXPECT_EQ(LinuxAppImageUrls::forArch(appImage, LinuxDebArch::amd64),
            "https://dl.example.org/releases/linux/appimage/1.11.26/amd64/VessaLink-1.11.26-amd64.AppImage");
  EXPECT_EQ(LinuxAppImageUrls::versionOf(appImage), "1.11.26");
  EXPECT_EQ(LinuxAppImageUrls::versionOf("https://h/x/VessaLink-2.0~rc1-amd64.AppImage"), "2.0~rc1");
  EXPECT_EQ(LinuxAppImageUrls::versionOf("https://h/x/Other-1.0-amd64.AppImage"), std::nullopt);
  EXPECT_EQ(LinuxAppImageUrls::versionOf("http://h/x/VessaLink-1.0-amd64.AppImage"), std::nullopt);
  EXPECT_EQ(LinuxAppImageUrls::versionOf("not a url"), std::nullopt);
}

TEST(LinuxUpdateUrls, addresses_outside_the_release_layout_change_at_most_their_file_name) {
  const char* unchanged[] = {
      "https://dl.example.org",
      "https://dl.example.org/",
      "https://dl.example.org/downloads/vessalink.deb",
      "https://dl.example.org/linux/1.0/vessalink_1.0_i386.deb",
  };
  for (const char* url : unchanged) EXPECT_EQ(LinuxUpdateUrls::forArch(url, LinuxDebArch::arm64), url);
  // No check is made here: an http package is rewritten too and refused later by the name check.
  EXPECT_EQ(LinuxUpdateUrls::forArch("http://dl.example.org/linux/1.0/vessalink_1.0_amd64.deb", LinuxDebArch::arm64),
            "http://dl.example.org/linux/1.0/vessalink_1.0_arm64.deb");
  // Only the file name changes, not a folder that looks like an architecture.
  EXPECT_EQ(LinuxUpdateUrls::forArch("https://h/amd64/tool_amd64.deb", LinuxDebArch::arm64),
            "https://h/amd64/tool_arm64.deb");
  EXPECT_THROW(LinuxUpdateUrls::forArch("not a url", LinuxDebArch::amd64), FormatError);
  // A named AppImage outside the versioned folders gets the architecture in its name only.
  EXPECT_EQ(LinuxAppImageUrls::forArch("https://h/get/VessaLink-1.0-amd64.AppImage", LinuxDebArch::arm64),
            "https://h/get/VessaLink-1.0-arm64.AppImage");
}

TEST(LinuxUpdateUrls, checks_refuse_addresses_with_the_fixed_messages) {
  struct Case {
    const char* label;
    std::function<void()> call;
    const char* error;
  };
  const Case cases[] = {
      {"http package name", [] { LinuxUpdateUrls::fileNameFor("http://h/linux/1.0/vessalink_1.0_amd64.deb"); },
       "releaseUrl: must be an https url"},
      {"unparsable package name", [] { LinuxUpdateUrls::fileNameFor("not a url"); },
       "releaseUrl: must be an https url"},
      {"no path", [] { LinuxUpdateUrls::checksumsFor("https://h"); }, "releaseUrl: must point at a .deb"},
      {"folder", [] { LinuxUpdateUrls::checksumsFor("https://h/linux/"); }, "releaseUrl: must point at a .deb"},
      {"not a package", [] { LinuxUpdateUrls::fileNameFor("https://h/a.deb.txt"); },
       "releaseUrl: must point at a .deb"},
      {"appimage sums of a package", [] { LinuxAppImageUrls::checksumsFor(kDeb); },
       "releaseUrl: must be an https URL pointing at an .AppImage"},
      // The package's folder must be the version its name carries.
      {"package folder of another version",
       [] { LinuxAppImageUrls::forArch("https://h/linux/1.0/vessalink_2.0_amd64.deb", LinuxDebArch::arm64); },
       "releaseUrl: must be an https URL pointing at an .AppImage"},
      {"http appimage",
       [] { LinuxAppImageUrls::forArch("http://h/VessaLink-1.0-amd64.AppImage", LinuxDebArch::arm64); },
       "releaseUrl: must be an https URL pointing at an .AppImage"},
      {"appimage without host",
       [] { LinuxAppImageUrls::forArch("https:///VessaLink-1.0-amd64.AppImage", LinuxDebArch::arm64); },
       "releaseUrl: must be an https URL pointing at an .AppImage"},
      {"unversioned appimage",
       [] { LinuxAppImageUrls::debFor("https://h/get/VessaLink-1.0-amd64.AppImage", LinuxDebArch::amd64); },
       "releaseUrl: must name a versioned Linux AppImage release"},
      {"folder version differs",
       [] {
         LinuxAppImageUrls::debFor("https://h/linux/appimage/1.0/amd64/VessaLink-1.1-amd64.AppImage",
                                   LinuxDebArch::amd64);
       },
       "releaseUrl: must name a versioned Linux AppImage release"},
      {"folder architecture differs",
       [] {
         LinuxAppImageUrls::debFor("https://h/linux/appimage/1.0/arm64/VessaLink-1.0-amd64.AppImage",
                                   LinuxDebArch::amd64);
       },
       "releaseUrl: must name a versioned Linux AppImage release"},
  };
  for (const auto& c : cases) EXPECT_EQ(argumentErrorOf(c.call), c.error) << c.label;
}

TEST(LinuxChecksums, the_first_line_naming_the_file_decides) {
  const std::string hash(64, 'a');
  const std::string upper(64, 'B');
  const std::string name = "vessalink_1.11.26_amd64.deb";
  struct Case {
    const char* label;
    std::string text;
    std::optional<std::string> expected;
  };
  const Case cases[] = {
      {"plain line", hash + "  " + name + "\n", hash},
      {"binary mark", hash + " *" + name, hash},
      {"upper case lowered", upper + "  " + name, std::string(64, 'b')},
      {"CR and CRLF lines", "x  other\r" + std::string(64, '1') + "  other2\r\n  " + hash + "\t" + name + "  \r\n",
       hash},
      {"three fields skipped", std::string(64, 'c') + " " + name + " extra\n" + hash + "  " + name, hash},
      {"63 digits first wins", std::string(63, 'd') + "  " + name + "\n" + hash + "  " + name, std::nullopt},
      {"not hexadecimal", std::string(64, 'g') + "  " + name, std::nullopt},
      {"other names only", hash + "  vessalink_1.11.26_arm64.deb\n" + hash + "  " + name + ".sig", std::nullopt},
      {"mark only once", hash + "  **" + name, std::nullopt},
      {"empty", "", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(LinuxChecksums::lookup(c.text, name), c.expected) << c.label;
}

TEST(LinuxAppImagePlan, only_an_absolute_file_path_counts_as_running_from_an_appimage) {
  const std::pair<ProcessEnvironment, std::optional<LinuxAppImagePlan>> cases[] = {
      {{{"APPIMAGE", "/home/u/Apps/VessaLink.AppImage"}},
       LinuxAppImagePlan{"/home/u/Apps/VessaLink.AppImage", "/home/u/Apps/VessaLink.AppImage.new-4242"}},
      {{}, std::nullopt},
      {{{"APPIMAGE", ""}}, std::nullopt},
      {{{"APPIMAGE", "Apps/VessaLink.AppImage"}}, std::nullopt},
      {{{"APPIMAGE", "/home/u/Apps/"}}, std::nullopt},
      {{{"APPIMAGE", std::string("/home/u/a\0b", 11)}}, std::nullopt},
      {{{"APPDIR", "/tmp/.mount_x"}}, std::nullopt},
  };
  for (const auto& [env, plan] : cases) EXPECT_EQ(LinuxAppImagePlan::select(env, 4242), plan);
  EXPECT_EQ(argumentErrorOf([] { LinuxAppImagePlan::select({{"APPIMAGE", "/a.AppImage"}}, 0); }), "processId");
  EXPECT_EQ(argumentErrorOf([] { LinuxRestartPlan::select({}, -1); }), "processId");
}

TEST(LinuxElevationPlan, passwordless_sudo_is_preferred_and_no_downgrade_flag_is_passed) {
  const std::vector<std::string> install = {
      "/usr/bin/env", "DEBIAN_FRONTEND=noninteractive", "/usr/bin/apt-get", "install",
      "-y",           "/tmp/vessalink-update-x/p.deb"};
  const auto withPrefix = [&](std::vector<std::string> prefix) {
    prefix.insert(prefix.end(), install.begin(), install.end());
    return LinuxElevationPlan{prefix};
  };
  struct Case {
    bool pkexec;
    bool sudo;
    std::optional<LinuxElevationPlan> plan;
  };
  const Case cases[] = {
      {true, true, withPrefix({"sudo", "-n"})},
      {false, true, withPrefix({"sudo", "-n"})},
      {true, false, withPrefix({"pkexec"})},
      {false, false, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(LinuxElevationPlan::select("/tmp/vessalink-update-x/p.deb", c.pkexec, c.sudo), c.plan)
        << c.pkexec << c.sudo;
  }
  EXPECT_EQ(argumentErrorOf([] { LinuxElevationPlan::select("p.deb", true, true); }),
            "debPath: must be an absolute path");
  EXPECT_EQ(argumentErrorOf([] { LinuxElevationPlan::select("", false, false); }), "debPath: must be an absolute path");
}

TEST(LinuxRestartPlan, a_supervised_package_exits_and_everything_else_respawns) {
  const std::string script =
      "i=0; while kill -0 \"$1\" 2>/dev/null && [ \"$i\" -lt 150 ]; do sleep 0.2; i=$((i+1)); done; exec \"$2\"";
  const auto respawn = [&](std::string program) {
    return LinuxRestartPlan{LinuxRestartKind::respawn, {"/bin/sh", "-c", script, "vessalink-restart", "77", program}};
  };
  const LinuxRestartPlan supervised{LinuxRestartKind::exitForSupervisor, {}};
  const std::pair<ProcessEnvironment, LinuxRestartPlan> cases[] = {
      {{}, respawn("/usr/bin/vessalink")},
      {{{"INVOCATION_ID", "6f1c"}}, supervised},
      {{{"INVOCATION_ID", "  \t"}}, respawn("/usr/bin/vessalink")},
      {{{"INVOCATION_ID", "6f1c"}, {"APPIMAGE", "/opt/V.AppImage"}}, respawn("/opt/V.AppImage")},
      {{{"INVOCATION_ID", "6f1c"}, {"APPIMAGE", "V.AppImage"}}, supervised},
      {{{"APPIMAGE", "/opt/V.AppImage"}}, respawn("/opt/V.AppImage")},
  };
  for (const auto& [env, plan] : cases) EXPECT_EQ(LinuxRestartPlan::select(env, 77), plan);
}

TEST(LinuxInstallerErrorLine, picks_apts_error_over_its_preamble_and_noise) {
  const std::pair<const char*, std::optional<std::string>> cases[] = {
      {"E: The following information from --solver 3.0 may help\nE:   Unable to locate package vessalink  ",
       "Unable to locate package vessalink"},
      {"W: Some warning\nE: Sub-process /usr/bin/dpkg returned an error code (1)\nE: second",
       "Sub-process /usr/bin/dpkg returned an error code (1)"},
      {"Reading package lists...\n\nsudo: a password is required\n  \n", "sudo: a password is required"},
      {"E: The following information from --solver 3.0 may help",
       "The following information from --solver 3.0 may help"},
      {"", std::nullopt},
      {"\n \r\n\t", std::nullopt},
  };
  for (const auto& [output, line] : cases) EXPECT_EQ(linuxInstallerErrorLine(output), line) << output;
}

TEST(LinuxUpdateProgress, reports_a_whole_point_at_once_and_otherwise_every_200_ms) {
  struct Step {
    milliseconds at;
    double percent;
    bool reported;
  };
  // Starts from the report of 0 % at time 0.
  const Step steps[] = {
      {milliseconds(100), 0.4, false}, {milliseconds(100), 1.2, true},
      {milliseconds(350), 1.9, true},  {milliseconds(549), 2.5, false},
      {milliseconds(550), 2.5, true},  {milliseconds(600), 3.5, true},  // exactly one point
  };
  milliseconds lastAt{0};
  double lastPercent = 0;
  for (const auto& step : steps) {
    const bool reported = shouldEmitLinuxUpdateProgress(lastAt, lastPercent, step.at, step.percent);
    EXPECT_EQ(reported, step.reported) << step.at.count() << " ms, " << step.percent << " %";
    if (reported) {
      lastAt = step.at;
      lastPercent = step.percent;
    }
  }
}

TEST(ReleaseOrigin, only_https_on_the_same_host_and_port_is_on_the_origin) {
  struct Case {
    const char* url;
    const char* origin;
    bool on;
  };
  const Case cases[] = {
      {"https://dl.example.org/linux/1.0/a.deb", "https://dl.example.org", true},
      {"https://DL.example.org:443/a.deb?x=1", "https://dl.example.org", true},
      {"https://dl.example.org/a.deb", "https://dl.example.org:443", true},
      {"https://127.0.0.1:8443/a.deb", "https://127.0.0.1:8443", true},
      {"https://127.0.0.1:8443/a.deb", "https://127.0.0.1:8443/", true},
      {"https://127.0.0.1/a.deb", "https://127.0.0.1:8443", false},
      {"https://127.0.0.1:8444/a.deb", "https://127.0.0.1:8443", false},
      {"http://dl.example.org/a.deb", "https://dl.example.org", false},
      {"http://dl.example.org:443/a.deb", "https://dl.example.org", false},
      {"https://evil.example.org/a.deb", "https://dl.example.org", false},
      {"https://dl.example.org.evil.example/a.deb", "https://dl.example.org", false},
      {"https://dl.example.org@evil.example/a.deb", "https://dl.example.org", false},
      {"https:///a.deb", "https://dl.example.org", false},
      {"not a url", "https://dl.example.org", false},
      {"https://dl.example.org/a.deb", "http://dl.example.org", false},
      {"https://dl.example.org/a.deb", "https://dl.example.org/releases", false},
  };
  for (const auto& c : cases) EXPECT_EQ(onReleaseOrigin(c.url, c.origin), c.on) << c.url << " on " << c.origin;
}

TEST(DebianVersion, orders_as_the_package_manager_does) {
  struct Case {
    const char* a;
    const char* b;
    int order;
  };
  const Case cases[] = {
      {"1.11.26", "1.11.25", 1}, {"1.11.25", "1.11.25", 0},  {"1.11.3", "1.11.25", -1},
      {"1.0~rc1", "1.0", -1},    {"1.0~rc1", "1.0~rc2", -1}, {"1.0~~", "1.0~", -1},
      {"1.0", "1.0a", -1},       {"1.0a", "1.0+", -1},       {"1:1.0", "2.0", 1},
      {"0:1.0", "1.0", 0},       {"10:1.0", "9:2.0", 1},     {"1.0-1", "1.0-2", -1},
      {"1.0-10", "1.0-9", 1},    {"1.0", "1.0-0", 0},        {"1.0-1", "1.0", 1},
      {"1.01", "1.1", 0},        {"1.2-3-4", "1.2-3-5", -1}, {"", "0", 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(compareDebianVersions(c.a, c.b), c.order) << c.a << " vs " << c.b;
    EXPECT_EQ(compareDebianVersions(c.b, c.a), -c.order) << c.b << " vs " << c.a;
  }
}

TEST(DebControlFields, reads_name_value_lines_and_keeps_the_first_of_a_repeat) {
  const std::string output =
      "Package: vessalink\n"
      "Version:  1.11.26 \r\n"
      "Architecture: amd64\n"
      "Architecture: arm64\n"
      "Description: Remote sessions\n"
      " across devices\n"
      "not a field\n"
      ": no name\n"
      "Bad Name: x\n"
      "Depends:\n";
  const std::map<std::string, std::string> expected = {
      {"Package", "vessalink"},  {"Version", "1.11.26"},
      {"Architecture", "amd64"}, {"Description", "Remote sessions\nacross devices"},
      {"Depends", ""},
  };
  EXPECT_EQ(parseDebControlFields(output), expected);
  EXPECT_TRUE(parseDebControlFields("").empty());
}

}  // namespace
}  // namespace vessa
