/*
 * Runs generated shell scripts that open, find and describe macOS application bundles on a fake
 * host, then checks their raw answers or what the parsers make of them. The first fixture swaps
 * single tools for shims that record their arguments. The second builds a folder tree that plays a
 * Mac's disk, with tool stubs that answer from files inside it. There a script is first rewritten
 * to point into the tree, then run in a shell, and its output goes to a parser or is compared
 * whole. Tools and bundles must be in place before a script runs, and files left in the home
 * folder last from one run to the next within a test.
 */
#include "domain/virtual_display/mac_app_scripts.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/io/shell_quote.h"
#include "domain/virtual_display/mac_app_catalogue.h"
#include "support/file_helpers.h"
#include "support/host_script_harness.h"
#include "support/temp_dir.h"

namespace vessa {
namespace {

namespace fs = std::filesystem;

class MacAppScriptsTest : public ::testing::Test {
 protected:
  // GoogleTest builds a new fixture for each test, so shims and recorded arguments do not carry
  // over from one test to another.
  MacAppScriptsTest() : host_(dir_.path()) {}

  // A stand-in for a macOS tool: a script in the host's tool folder that
  // writes its arguments to a file, then runs `body`.
  void shim(const std::string& name, const std::string& body) {
    const fs::path path = host_.toolDir() / name;
    // If the name is a link, writing to it would change the link's target. Removing it first makes
    // the shim a file of its own.
    fs::remove(path);
    // The `>` starts the argument file afresh on each call, so it holds the last call alone.
    // Arguments take one line each, which means one with a line break in it would look like two.
    std::ofstream(path) << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$HOME/" << name
                        << ".args\"\n"
                        << body << "\n";
    // A file made by ofstream has no execute permission, and without it the shell could not start
    // the shim by name.
    fs::permissions(path, fs::perms::owner_all);
  }
  // The answer under dash, which `bash --posix` must give too.
  std::string run(const std::string& script) {
    // The script really runs twice, so its side effects happen twice too, and argsOf() afterwards
    // shows the bash run. A difference between the shells fails the test but does not stop it; the
    // caller goes on with dash's answer.
    const std::string answer = host_.run(test::HostShell::dash, script).output;
    EXPECT_EQ(host_.run(test::HostShell::bashPosix, script).output, answer) << "bash --posix differs";
    return answer;
  }
  std::string argsOf(const std::string& name) { return test::readWholeFile(host_.home() / (name + ".args")); }

  // Has to be declared before host_, whose constructor uses its path.
  test::TempDir dir_;
  test::FakeAgentHost host_;
};

// The number in the marker is the tool's exit status, and the tool's error text follows on the
// next line. Status 0 can therefore still be an error: exit 0 with "LSOpen warning" on stderr
// gives "###ERR:open:0" and the warning.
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
  // Holds both kinds of quote, a `$(…)` and backticks, so a command that wrapped the path in plain
  // single or double quotes would break on it.
  const std::string path = "/Applications/it's $(touch ran) \"odd\" `touch ran2`.app";
  shim("open", "exit 0");
  shim("mdls", "echo com.example.odd");
  EXPECT_EQ(run(macAppOpenCommand(path)), "###OK");
  EXPECT_EQ(argsOf("open"), path + "\n");
  EXPECT_EQ(parseMacAppBundleIdRaw(run(macAppBundleIdCommand(path))), "com.example.odd");
  // One line per argument: the path, spaces and all, has to be the fourth and last one. With
  // `-raw` the tool prints the bare value without the attribute's name, which is why the parser
  // can take a line as it stands.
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
  // Spaces around the identifier are trimmed, and a line of spaces alone counts as blank: '\n
  // \ncom.apple.Notes' gives its third line. "(null)" is how mdls prints an attribute that has no
  // value, so it must not become an identifier.
  const Case cases[] = {
      {"an identifier", "printf '  com.apple.Safari  \\n'", "com.apple.Safari"},
      {"blank lines first", "printf '\\n  \\ncom.apple.Notes'", "com.apple.Notes"},
      {"unknown", "printf '(null)'", std::nullopt},
      {"nothing printed", "exit 1", std::nullopt},
      {"no mdls", nullptr, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Either branch sets mdls up anew, so a case does not depend on the one before it.
    if (c.body) {
      shim("mdls", c.body);
    } else {
      host_.removeTool("mdls");
    }
    EXPECT_EQ(parseMacAppBundleIdRaw(run(macAppBundleIdCommand("/Applications/Safari.app"))), c.id);
  }
}

// A macOS host on this computer: its folders under a temporary root, and
// stand-ins for the tools only macOS has, answering from files in the tree.
// Scripts name a few fixed host paths; they are moved under the root, as a
// mount namespace would.
class MacHostStandIn {
 public:
  // The stubs below have root_ written into their text, so the tree cannot move once they are
  // made.
  MacHostStandIn() : root_(dir_.path() / "mac"), host_(dir_.path(), test::defaultHostToolsWith({"mktemp"})) {
    // Logs each call as one line with "|" after every argument, and exits with 2 if the arguments
    // are not the expected ones. A folder under the home is searched as given; another is moved,
    // so "/Applications" becomes root_ + "/Applications". A test steers a pass with files in the
    // searched folder: ".fail" holds an exit status to stop with, ".also" holds further paths to
    // print. The closing `exit 0` is needed because a missing ".also" would otherwise leave status
    // 1.
    stub("mdfind",
         "printf '%s|' \"$@\" >>\"$HOME/mdfind.calls\"; echo >>\"$HOME/mdfind.calls\"\n"
         "[ \"$1\" = -onlyin ] && [ \"$3\" = 'kMDItemContentTypeTree == \"com.apple.application-bundle\"' ] || exit 2\n"
         "case \"$2\" in \"$HOME\"/*) dir=$2 ;; *) dir=" + shellQuote(root_.string()) + "$2 ;; esac\n"
         "[ -f \"$dir/.fail\" ] && exit \"$(cat \"$dir/.fail\")\"\n"
         "find \"$dir\" -name '*.app' -type d | sort\n"
         "[ -f \"$dir/.also\" ] && cat \"$dir/.also\"\nexit 0");
    // Attributes come sorted by name and with no line naming the file, as
    // the host prints them for several paths.
    stub("mdls",
         "[ \"$1 $2 $3 $4 $5 $6\" = '-name kMDItemDisplayName -name kMDItemLastUsedDate -name "
         "kMDItemCFBundleIdentifier' ] || exit 2\nshift 6; status=0\n"
         "for p do cat \"$p/Contents/.mdls\" 2>/dev/null || { echo \"$p: could not find $p.\" >&2; status=1; }; done\n"
         "exit $status");
    // Hands out dock.tsv as the exported preferences: one key path, a tab and its value per line,
    // the form the plutil stub looks keys up in.
    stub("defaults",
         "[ \"$1 $2 $3\" = 'export com.apple.dock -' ] || exit 2\ncat " + shellQuote((root_ / "dock.tsv").string()));
    // Succeeds with an empty line for a key whose value is empty, but exits with 1 and prints
    // nothing for a key that is not there. Scripts can tell the two apart, so keep both
    // behaviours.
    stub("plutil",
         "[ \"$1 $3 $4 $5\" = '-extract raw -o -' ] || exit 2\n"
         "awk -F '\\t' -v k=\"$2\" '$1 == k { print $2; found = 1 } END { exit !found }' \"$6\"");
    // Puts temporary files in a folder of their own under the home, so a test can see whether a
    // script cleaned up. The folder is made on the first call; fs::is_empty() would throw if it
    // did not exist.
    stub("mktemp",
         "mkdir -p \"$HOME/tmp\" && f=\"$HOME/tmp/dock.$$\" && : >\"$f\" && printf '%s\\n' \"$f\"");
    fs::create_directories(root_ / "usr/libexec");
    // Finds the line with the key and reads the value from the very next line, so key and value
    // must sit on two consecutive lines of the list. The numbers cut off the tags: for
    // `<string>YES</string>` the match is 20 long, 8 are skipped in front, and 20 - 17 = 3 leaves
    // "YES". A missing key gives an error on stderr and status 1.
    writeExecutable(root_ / "usr/libexec/PlistBuddy",
                    "#!/bin/sh\nkey=${2#Print :}\n"
                    "awk -v k=\"$key\" 'found { if ($0 ~ /<true\\/>/) { print \"true\"; ok = 1 } "
                    "else if (match($0, /<string>[^<]*<\\/string>/)) { "
                    "print substr($0, RSTART + 8, RLENGTH - 17); ok = 1 } "
                    "else if ($0 ~ /<false\\/>/) { print \"false\"; ok = 1 }; exit } "
                    "index($0, \"<key>\" k \"</key>\") { found = 1 } END { exit !ok }' \"$3\" || "
                    "{ echo \"Print: Entry, \\\":$key\\\", Does Not Exist\" >&2; exit 1; }\n");
    fs::create_directories(root_ / "System/Library/CoreServices/Finder.app");
  }

  // The parent folder must exist already, since ofstream does not make one.
  static void writeExecutable(const fs::path& path, const std::string& text) {
    fs::remove(path);
    std::ofstream(path) << text;
    fs::permissions(path, fs::perms::owner_all);
  }
  // A later stub of the same name replaces the earlier one, which is how a test makes a single
  // tool fail after construction.
  void stub(const std::string& name, const std::string& body) {
    writeExecutable(host_.toolDir() / name, "#!/bin/sh\n" + body + "\n");
  }

  // A bundle under the root (or, for "~/…", under the home) with its
  // property list and the metadata lines `mdls` gives for it.
  std::string bundle(const std::string& at, const std::string& plistKeys, const std::string& metadata) {
    // `at` must not start with a slash: joining an absolute path would drop root_ and write to the
    // real disk. "~/Applications/Tool.app" loses its first two characters and goes under the home.
    const fs::path path = at.starts_with("~/") ? host_.home() / at.substr(2) : root_ / at;
    fs::create_directories(path / "Contents");
    std::ofstream(path / "Contents/Info.plist")
        << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n"
        << "\t<key>CFBundleName</key>\n\t<string>x</string>\n" << plistKeys << "</dict>\n</plist>\n";
    // The mdls stub prints this file as it is. A bundle without it counts as gone: the stub
    // reports that it could not find the path and ends with 1.
    std::ofstream(path / "Contents/.mdls") << metadata;
    return path.string();
  }
  // Values go in untouched, so the caller writes the quotes of a string itself and passes a bare
  // (null) for a missing value.
  static std::string metadata(const std::string& id, const std::string& name, const std::string& date) {
    return "kMDItemCFBundleIdentifier = " + id + "\nkMDItemDisplayName        = " + name +
           "\nkMDItemLastUsedDate       = " + date + "\n";
  }

  // Looks for each fixed path in the form shellQuote() gives it, so a path that a script spells
  // any other way stays unmoved. The search resumes behind the inserted text and so does not look
  // at it again.
  std::string onStandIn(std::string script) const {
    for (const char* fixed : {"/usr/libexec/PlistBuddy", "/System/Library/CoreServices/Finder.app"}) {
      const std::string from = shellQuote(fixed);
      // The leading slash is cut because joining an absolute path would discard root_.
      const std::string to = shellQuote((root_ / std::string(fixed).substr(1)).string());
      for (auto at = script.find(from); at != std::string::npos; at = script.find(from, at + to.size())) {
        script.replace(at, from.size(), to);
      }
    }
    return script;
  }
  // Gives the output alone; a test that needs the exit status calls host_.run() itself with
  // onStandIn().
  std::string run(test::HostShell shell, const std::string& script) const {
    return host_.run(shell, onStandIn(script)).output;
  }

  // The order of these three matters: root_ and host_ are built from dir_, and the temporary
  // folder is destroyed last.
  test::TempDir dir_;
  fs::path root_;
  test::FakeAgentHost host_;
};

constexpr test::HostShell bothShells[] = {test::HostShell::dash, test::HostShell::bashPosix};
const char* shellName(test::HostShell shell) { return shell == test::HostShell::dash ? "dash" : "bash --posix"; }

TEST(MacHostScripts, listing_finds_each_bundle_once_leaves_out_windowless_ones_and_reads_their_metadata) {
  MacHostStandIn mac;
  const auto lines = &MacHostStandIn::metadata;
  const std::string uiElement = "\t<key>LSUIElement</key>\n\t<true/>\n";
  const auto safari = mac.bundle("Applications/Safari.app", "",
                                 lines("\"com.apple.Safari\"", "\"Safari\"", "2026-12-31 09:00:00 +0000"));
  // An agent at the top level still shows a window when opened; nested in
  // another bundle it is a helper.
  const auto menuHelper = mac.bundle("Applications/Menu Helper's $(x).app", uiElement,
                                     lines("\"com.example.menu\"", "\"Menu Helper's\"", "(null)"));
  // With no display name in the metadata, the name has to come from the path: "Xcode.app" is
  // expected as "Xcode".
  const auto xcode = mac.bundle("Applications/Xcode.app", "", lines("\"com.apple.dt.Xcode\"", "(null)", "(null)"));
  mac.bundle("Applications/Xcode.app/Contents/Applications/Instruments Agent.app", uiElement,
             lines("\"com.apple.agent\"", "\"Agent\"", "(null)"));
  // The flag is given as the text YES here and as a true element elsewhere; both have to count as
  // set.
  mac.bundle("Applications/Daemon.app", "\t<key>LSBackgroundOnly</key>\n\t<string>YES</string>\n",
             lines("\"com.example.daemon\"", "\"Daemon\"", "(null)"));
  const auto tool = mac.bundle("~/Applications/Tool.app", "\t<key>LSUIElement</key>\n\t<false/>\n",
                               lines("(null)", "\"Tool\"", "2026-06-01 12:00:00 +0200"));
  const auto notes =
      mac.bundle("System/Applications/Notes.app", "", lines("\"com.apple.Notes\"", "\"Notes\"", "(null)"));
  // The same bundle reached through a second folder.
  std::ofstream(mac.root_ / "System/Applications/.also") << safari << "\n";
  const std::string query = "|kMDItemContentTypeTree == \"com.apple.application-bundle\"|\n";

  for (const auto shell : bothShells) {
    SCOPED_TRACE(shellName(shell));
    // The stub appends to its log, so the first shell's calls would otherwise show up in the
    // second shell's check.
    fs::remove(mac.host_.home() / "mdfind.calls");
    const auto paths = parseMacAppSearchPaths(mac.run(shell, macAppSearchCommand()));
    const std::string root = mac.root_.string();
    // The order is that of the passes: /Applications, ~/Applications, /System/Applications, sorted
    // within each. Safari turns up again in the last pass but keeps its first place.
    EXPECT_EQ(paths, (std::vector<std::string>{
                         root + "/Applications/Daemon.app", menuHelper, safari, xcode,
                         xcode + "/Contents/Applications/Instruments Agent.app", tool, notes}));
    EXPECT_EQ(test::readWholeFile(mac.host_.home() / "mdfind.calls"),
              "-onlyin|/Applications" + query + "-onlyin|" + mac.host_.home().string() + "/Applications" + query +
                  "-onlyin|/System/Applications" + query);

    // Daemon goes because it is background-only, even at the top level. The agent goes because it
    // is a UI element inside Xcode; Menu Helper has the same key but stays, being at the top
    // level.
    const auto excluded = parseMacAppExclusions(mac.run(shell, macAppExclusionCommand(paths)));
    EXPECT_EQ(excluded, (std::set<std::string>{root + "/Applications/Daemon.app",
                                               xcode + "/Contents/Applications/Instruments Agent.app"}));

    std::vector<std::string> shown;
    for (const auto& path : paths) {
      if (!excluded.contains(path)) shown.push_back(path);
    }
    // The metadata names no file, so the parser needs the same paths in the same order as the
    // command to match each answer to its bundle.
    const auto apps = parseMacAppsMdls(mac.run(shell, macAppMdlsCommand(shown)), shown);
    // Times are compared in UTC: Tool's 12:00 at +0200 is 10:00Z. A "(null)" date or identifier
    // becomes an empty optional.
    const std::vector<MacAppInfo> expected = {
        {"Menu Helper's", menuHelper, std::nullopt, "com.example.menu"},
        {"Safari", safari, Instant::parseIso8601("2026-12-31T09:00:00Z")->toUtc(), "com.apple.Safari"},
        {"Xcode", xcode, std::nullopt, "com.apple.dt.Xcode"},
        {"Tool", tool, Instant::parseIso8601("2026-06-01T10:00:00Z")->toUtc(), std::nullopt},
        {"Notes", notes, std::nullopt, "com.apple.Notes"},
    };
    // Compared as text with one item per line, so order counts and a failure shows which item
    // differs.
    std::string got;
    for (const auto& item : apps) got += item.toString() + "\n";
    std::string want;
    for (const auto& item : expected) want += item.toString() + "\n";
    EXPECT_EQ(got, want);
  }
  EXPECT_FALSE(fs::exists(mac.host_.home() / "x")) << "a bundle name ran as a command";
}

TEST(MacHostScripts, a_host_without_the_tools_or_the_folders_answers_with_its_marker) {
  struct Case {
    const char* name;
    // Changes the host after the Notes bundle is in place. The answer is a function too, because
    // the bundle's path lies in a temporary folder and is known only at run time.
    std::function<void(MacHostStandIn&)> prepare;
    std::function<std::string(const std::vector<std::string>& paths)> script;
    std::function<std::string(const std::string& notes)> answer;
  };
  const auto fixed = [](std::string text) { return [text](const std::string&) { return text; }; };
  const auto search = [](const std::vector<std::string>&) { return macAppSearchCommand(); };
  // Markers carry the tool's status where it ran and failed: ".fail" with "3" ends in
  // "###ERR:mdfind:3". A tool that is not there gives "-unavailable" instead, even when there is
  // nothing to read.
  const std::vector<Case> cases = {
      {"no mdfind", [](MacHostStandIn& mac) { mac.host_.removeTool("mdfind"); }, search,
       fixed("###ERR:mdfind-unavailable\n")},
      {"a failing pass ends the search",
       [](MacHostStandIn& mac) { std::ofstream(mac.root_ / "System/Applications/.fail") << "3"; }, search,
       fixed("###ERR:mdfind:3\n")},
      {"no ~/Applications: only the two fixed folders", [](MacHostStandIn&) {}, search,
       [](const std::string& notes) { return notes + "\n"; }},
      {"no PlistBuddy", [](MacHostStandIn& mac) { fs::remove(mac.root_ / "usr/libexec/PlistBuddy"); },
       [](const std::vector<std::string>& paths) { return macAppExclusionCommand(paths); },
       fixed("###ERR:filter-unavailable\n")},
      {"no mdls", [](MacHostStandIn& mac) { mac.host_.removeTool("mdls"); },
       [](const std::vector<std::string>& paths) { return macAppMdlsCommand(paths); },
       fixed("###ERR:mdls-unavailable\n")},
      {"no mdls, nothing to read", [](MacHostStandIn& mac) { mac.host_.removeTool("mdls"); },
       [](const std::vector<std::string>&) { return macAppEmptyMdlsCommand(); }, fixed("###ERR:mdls-unavailable\n")},
      {"nothing to read", [](MacHostStandIn&) {},
       [](const std::vector<std::string>&) { return macAppEmptyMdlsCommand(); }, fixed("###EMPTY\n")},
      {"mdls failing on a bundle that went away",
       [](MacHostStandIn& mac) { fs::remove_all(mac.root_ / "System/Applications/Notes.app/Contents"); },
       [](const std::vector<std::string>& paths) { return macAppMdlsCommand(paths); },
       [](const std::string& notes) { return "###ERR:mdls:1\n" + notes + ": could not find " + notes + ".\n"; }},
  };
  for (const auto shell : bothShells) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(shellName(shell)) + ": " + c.name);
      // Built anew for each shell and case, since prepare removes tools and folders that other
      // cases need.
      MacHostStandIn mac;
      const auto notes = mac.bundle("System/Applications/Notes.app", "",
                                    MacHostStandIn::metadata("\"com.apple.Notes\"", "\"Notes\"", "(null)"));
      c.prepare(mac);
      EXPECT_EQ(mac.run(shell, c.script({notes})), c.answer(notes));
    }
  }
}

TEST(MacHostScripts, the_dock_lists_the_finder_first_and_each_pinned_bundle_once) {
  MacHostStandIn mac;
  // Three entries, each with a twist. The first has an empty label, so its name comes from the
  // path. The second is the Finder, which is listed first anyway and must not appear twice. The
  // third has "%20" in its URL, to be decoded to spaces, and no identifier, which leaves that
  // field empty.
  std::ofstream(mac.root_ / "dock.tsv") << "persistent-apps\t3\n"
                                       "persistent-apps.0.tile-data.file-data._CFURLString\t"
                                       "file:///Applications/Safari.app/\n"
                                       "persistent-apps.0.tile-data.file-label\t\n"
                                       "persistent-apps.0.tile-data.bundle-identifier\tcom.apple.Safari\n"
                                       "persistent-apps.1.tile-data.file-data._CFURLString\tfile://"
                                    << mac.root_.string()
                                    << "/System/Library/CoreServices/Finder.app/\n"
                                       "persistent-apps.1.tile-data.file-label\tFinder\n"
                                       "persistent-apps.2.tile-data.file-data._CFURLString\t"
                                       "file:///Applications/Visual%20Studio%20Code.app/\n"
                                       "persistent-apps.2.tile-data.file-label\tCode\n";
  // The script's own Finder path is moved by onStandIn(), so the expected one lies under the root
  // as well.
  const std::string finder = mac.root_.string() + "/System/Library/CoreServices/Finder.app";
  for (const auto shell : bothShells) {
    SCOPED_TRACE(shellName(shell));
    const auto items = parseMacDockItems(mac.run(shell, macDockCommand()));
    std::string got;
    for (const auto& item : items) got += item.toString() + "\n";
    EXPECT_EQ(got, "MacDockItem(" + finder + ", Finder, com.apple.finder)\n"
                   "MacDockItem(/Applications/Safari.app, Safari, com.apple.Safari)\n"
                   "MacDockItem(/Applications/Visual Studio Code.app, Code, )\n");
    EXPECT_TRUE(fs::is_empty(mac.host_.home() / "tmp")) << "the Dock's copy was left behind";
  }
}

TEST(MacHostScripts, a_dock_that_cannot_be_read_gives_its_marker_and_leaves_no_file) {
  MacHostStandIn mac;
  // The temporary file may exist by the time this fails, so the script has to remove it on the
  // error path too. The tool's own message must not reach the output.
  mac.stub("defaults", "echo 'Domain com.apple.dock does not exist' >&2; exit 1");
  for (const auto shell : bothShells) {
    SCOPED_TRACE(shellName(shell));
    EXPECT_EQ(mac.run(shell, macDockCommand()), "###ERR:dock-unavailable\n");
    EXPECT_TRUE(fs::is_empty(mac.host_.home() / "tmp"));
  }
  // With no temporary file the script ends with status 1 and prints nothing, not even a marker.
  mac.stub("mktemp", "exit 1");
  for (const auto shell : bothShells) {
    const auto result = mac.host_.run(shell, mac.onStandIn(macDockCommand()));
    EXPECT_EQ(result.exitCode, 1) << shellName(shell);
    EXPECT_EQ(result.output, "") << shellName(shell);
  }
}

TEST(MacAppNames, bundle_paths_and_names) {
  struct Case {
    const char* path;
    bool bundle;
    const char* name;
  };
  // A bundle path must start with a slash and end in ".app"; a trailing slash rules it out.
  // Stripping looks at the ending alone and keeps the folders, so "/x/.app" becomes "/x/".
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
