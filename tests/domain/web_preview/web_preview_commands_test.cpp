/*
 * Checks the shell commands, the answer parser and the small URL helpers behind a web preview.
 * Most tests compare strings: NUL-separated answers become a result or an exception, and commands
 * are matched against their expected quoting. The stop and digest tests instead run generated
 * commands through a FakeAgentHost, on real processes and files. Those two depend on order: a
 * process has to be seen with its child before it is stopped, and the hashing tools are removed
 * one after another.
 */
#include "domain/web_preview/web_preview_commands.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <string>

#include "support/host_script_harness.h"
#include "support/temp_dir.h"

namespace vessa {
namespace {

using namespace std::string_literals;

struct ParseCase {
  std::string name;
  std::string output;
  // Holds a value when the output should parse. When it is empty, the test expects an exception
  // and compares reason and logPath instead.
  std::optional<WebPreviewStartResult> result;
  std::string reason;
  std::optional<std::string> logPath;
};

TEST(WebPreviewStartAnswer, parses_success_and_failure_answers) {
  // The literals are split after each "\0" that a digit follows, because "\041000" would be read
  // as the octal escape \041, an exclamation mark, and then "000". The s suffix covers the whole
  // joined literal and keeps the NUL bytes, where a plain conversion would stop at the first one.
  // Fields missing or empty after the pid fall back to "static" and "/", but a missing pid makes
  // the answer malformed.
  const std::vector<ParseCase> cases = {
      {"full", "VCOK\0" "41000\0" "77\0" "mkdocs\0" "/x?y=1\0" "/tmp/p/l.log\0"s,
       WebPreviewStartResult{41000, 77, "mkdocs", "/x?y=1", "/tmp/p/l.log"}, "", std::nullopt},
      {"only port and pid", "VCOK\0" "41000\0" "77\0"s, WebPreviewStartResult{41000, 77, "static", "/", ""}, "",
       std::nullopt},
      {"empty kind and path", "VCOK\0" "41000\0" "77\0\0\0\0"s, WebPreviewStartResult{41000, 77, "static", "/", ""},
       "", std::nullopt},
      {"error with log", "VCERR\0" "tool\0" "/tmp/p/l.log\0"s, std::nullopt, "tool", "/tmp/p/l.log"},
      {"error without log", "VCERR\0" "not-web\0"s, std::nullopt, "not-web", std::nullopt},
      {"error with empty log", "VCERR\0" "start\0\0"s, std::nullopt, "start", std::nullopt},
      {"error with empty reason", "VCERR\0\0"s, std::nullopt, "unknown", std::nullopt},
      {"no NUL", "VCOK 41000 77", std::nullopt, "malformed", std::nullopt},
      {"letter for the pid", "VCOK\0" "41000\0" "7x\0" "static\0"s, std::nullopt, "malformed", std::nullopt},
      {"pid missing", "VCOK\0" "41000\0"s, std::nullopt, "malformed", std::nullopt},
      {"empty marker", "\0VCOK\0" "1\0" "2\0"s, std::nullopt, "malformed", std::nullopt},
      {"other marker", "HELLO\0" "1\0" "2\0"s, std::nullopt, "malformed", std::nullopt},
      {"empty output", "", std::nullopt, "malformed", std::nullopt},
  };
  for (const auto& parseCase : cases) {
    SCOPED_TRACE(parseCase.name);
    if (parseCase.result) {
      EXPECT_EQ(parseWebPreviewStartResult(parseCase.output), *parseCase.result);
      continue;
    }
    try {
      parseWebPreviewStartResult(parseCase.output);
      // Reached when parsing returned normally. The failure is not fatal, so the remaining cases
      // still run.
      ADD_FAILURE() << "no exception";
    } catch (const WebPreviewStartException& error) {
      EXPECT_EQ(error.reason(), parseCase.reason);
      EXPECT_EQ(error.logPath(), parseCase.logPath);
      EXPECT_EQ(error.text(), "WebPreviewStartException(" + parseCase.reason + ")");
    }
  }
}

TEST(WebPreviewDir, is_the_folder_before_the_last_slash_or_the_root) {
  EXPECT_EQ(webPreviewDir("notes.md"), "/");
  EXPECT_EQ(webPreviewDir("/x"), "/");
  EXPECT_EQ(webPreviewDir("/home/me/site/docs/index.md"), "/home/me/site/docs");
}

TEST(WebPreviewStartCommand, passes_the_folder_file_and_port_as_quoted_assignments) {
  const std::string command = startWebPreviewServerCommand(true, "/home/me/it's here/a.mp4", 41234);
  // rfind with position 0 can match at the very start only, so this is a prefix test. A quote
  // inside a path closes the quoted text, adds an escaped quote and opens it again: it's becomes
  // 'it'\''s'.
  EXPECT_EQ(command.rfind("VC_DIR='/home/me/it'\\''s here' VC_FILE='/home/me/it'\\''s here/a.mp4' VC_PORT=41234 "
                          "VC_TTL=1200 VC_STATIC=1 sh -c '",
                          0),
            0u)
      << command.substr(0, 200);
  EXPECT_NE(startWebPreviewServerCommand(false, "/a/b.html", 41000).find(" VC_STATIC=0 sh -c "), std::string::npos);
}

TEST(WebPreviewStartCommand, stays_well_under_the_argument_limit_for_a_long_path) {
  // The long folder name enters the command twice, in VC_DIR and again in VC_FILE, and each quote
  // in it grows from one character to four. Linux with 4 KiB pages refuses a single argument of
  // 131072 bytes, so the bound of 120000 leaves some room.
  const std::string longPath = "/home/" + std::string(3000, 'd') + "/it's a 'quoted' name/" + std::string(200, 'f');
  EXPECT_LT(startWebPreviewServerCommand(false, longPath, 60999).size(), 120000u);
}

TEST(WebPreviewStartScript, carries_the_vendor_digests_and_no_unreplaced_tokens) {
  const std::string script = webPreviewStartScript();
  EXPECT_EQ(script.find("<0>"), std::string::npos);
  EXPECT_EQ(script.find("<vendor-"), std::string::npos);
  EXPECT_EQ(script.find("<renderer-program>"), std::string::npos);
  for (const auto& asset : previewVendorAssets()) {
    // An asset without a digest is skipped, since the search would then be for a bare pair of
    // quotes and would say nothing about that asset.
    if (!asset.sha256.empty()) {
      EXPECT_NE(script.find("'" + asset.sha256 + "'"), std::string::npos) << asset.fileName;
    }
  }
}

TEST(WebPreviewProbe, asks_for_the_path_and_closes) {
  EXPECT_EQ(webPreviewProbeRequest(""), "GET / HTTP/1.0\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
  EXPECT_EQ(webPreviewProbeRequest("/lab?token=1"),
            "GET /lab?token=1 HTTP/1.0\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
}

TEST(WebPreviewProbe, tells_an_answer_from_binary_noise) {
  // A reply that begins with "HTTP/" counts even with control bytes behind it. Other replies have
  // to be printable ASCII with tabs and line ends, which rules out 0x7f and the UTF-8 bytes of
  // "é". The last row needs its s suffix, or the NUL would turn it into a second empty string.
  const std::vector<std::pair<std::string, bool>> cases = {
      {"", false},
      {"HTTP/1.0 200 OK\r\n", true},
      {"HTTP/", true},
      {"HTTP", true},
      {"HTTP/\x01\x02", true},
      {"<html>\n\t<body>\r\n", true},
      {"\x16\x03\x01\x02\x00", false},
      {"text\x7f", false},
      {"caf\xc3\xa9", false},
      {"\x00"s, false},
  };
  for (const auto& [bytes, expected] : cases) EXPECT_EQ(looksLikeHttpResponse(bytes), expected) << bytes;
}

TEST(WebPreviewLocalUri, keeps_segments_and_query_on_the_local_port) {
  // A path without a leading slash gets one, also when it is a bare query: "?x=1" becomes "/?x=1".
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", "http://127.0.0.1:5000/"},
      {"/", "http://127.0.0.1:5000/"},
      {"about.html", "http://127.0.0.1:5000/about.html"},
      {"/lab/tree/a.ipynb?token=ab12", "http://127.0.0.1:5000/lab/tree/a.ipynb?token=ab12"},
      {"/?access_token=ff", "http://127.0.0.1:5000/?access_token=ff"},
      {"?x=1", "http://127.0.0.1:5000/?x=1"},
      {"/__docs__/", "http://127.0.0.1:5000/__docs__/"},
  };
  for (const auto& [path, uri] : cases) EXPECT_EQ(webPreviewLocalUri(5000, path), uri) << path;
}

TEST(WebPreviewLog, tails_the_quoted_log) {
  // The closing "|| true" makes a missing log an empty answer with status 0 and not a failed
  // command.
  EXPECT_EQ(webPreviewLogCommand("/tmp/a b/it's.log"), "tail -n 80 '/tmp/a b/it'\\''s.log' 2>/dev/null || true");
}

TEST(WebPreviewStop, ends_a_process_and_its_children) {
  test::TempDir root;
  test::FakeAgentHost host(root.path(), test::defaultHostToolsWith({"pgrep", "nohup"}));
  // A shell with a child that would outlive a plain kill of the shell.
  const std::string marker = (root / "tree-marker").string();
  // Descriptors above 2 are closed so the detached tree does not hold the
  // harness's output pipe open.
  const auto started = host.run(test::HostShell::dash, "exec 3>&- 4>&- 5>&- 6>&- 7>&- 8>&- 9>&-; nohup sh -c 'sleep 300 & wait' " +
                                                           marker + " >/dev/null 2>&1 </dev/null & echo $!");
  // The output is the number echoed from $!, as the background job writes to /dev/null. nohup
  // replaces itself with the shell, so this is the shell's own pid and sleep is its child.
  const int pid = std::stoi(started.output);
  // Must stop the test here, because kill with pid 0 would signal the test's own process group.
  ASSERT_GT(pid, 0);
  std::string children;
  // The shell needs a moment to fork its sleep, so pgrep is asked up to 100 times with 20 ms
  // between tries.
  for (int attempt = 0; attempt < 100 && children.empty(); ++attempt) {
    children = host.run(test::HostShell::dash, "pgrep -P " + std::to_string(pid)).output;
    if (children.empty()) usleep(20000);
  }
  ASSERT_FALSE(children.empty());
  const int child = std::stoi(children);

  EXPECT_EQ(host.run(test::HostShell::dash, stopWebPreviewServerCommand(pid)).exitCode, 0);
  bool gone = false;
  for (int attempt = 0; attempt < 250 && !gone; ++attempt) {
    // Signal 0 delivers nothing and just tells whether the pid exists. A process that has ended
    // but is not yet reaped still exists, hence up to 250 tries, 5 seconds of waiting.
    gone = kill(pid, 0) != 0 && kill(child, 0) != 0;
    if (!gone) usleep(20000);
  }
  EXPECT_TRUE(gone);
  // Keeps a failed stop from leaving a sleep of 300 seconds behind the test run.
  if (!gone) {
    kill(child, SIGKILL);
    kill(pid, SIGKILL);
  }
  // Stopping what is gone already is no failure.
  EXPECT_EQ(host.run(test::HostShell::dash, stopWebPreviewServerCommand(pid)).exitCode, 0);
}

TEST(PreviewVendorAssets, lists_each_kinds_libraries_with_their_digests) {
  const auto& all = previewVendorAssets();
  ASSERT_EQ(all.size(), 5u);
  std::vector<std::string> graphviz;
  for (const auto& asset : previewVendorAssetsForKind("graphviz")) graphviz.push_back(asset.fileName);
  // The comparison includes the order: viz.js comes before the render file, as in the script tags
  // of the Graphviz page.
  EXPECT_EQ(graphviz, (std::vector<std::string>{"viz.js", "viz.full.render.js"}));
  EXPECT_TRUE(previewVendorAssetsForKind("static").empty());
  const auto drawio = previewVendorAssetsForKind("drawio");
  // Guards the index on the next line. The one drawio entry has an empty digest, which is why the
  // loop below accepts either an empty digest or 64 lowercase hex digits, the length of a SHA-256.
  ASSERT_EQ(drawio.size(), 1u);
  EXPECT_EQ(drawio[0].sha256, "");
  for (const auto& asset : all) {
    EXPECT_TRUE(asset.sha256.empty() || asset.sha256.find_first_not_of("0123456789abcdef") == std::string::npos)
        << asset.fileName;
    if (!asset.sha256.empty()) {
      EXPECT_EQ(asset.sha256.size(), 64u) << asset.fileName;
    }
  }
  // The digest is a folder of the path, so two builds of one library with different digests do not
  // share a file.
  EXPECT_EQ(previewVendorHostPath("/home/me", PreviewVendorAsset{"mermaid", "mermaid.min.js", "ab"}),
            "/home/me/.cache/vessalink/preview-vendor/ab/mermaid.min.js");
}

TEST(PreviewVendorAssets, host_digest_uses_the_first_hashing_tool_and_is_empty_without_file_or_tool) {
  test::TempDir root;
  test::FakeAgentHost host(root.path(), test::defaultHostToolsWith({"sha256sum", "openssl", "python3"}));
  const auto file = host.writeFile("it's here/lib.js", "abc", 1700000000);
  // A bare digest and a newline are expected from each tool, so what sha256sum and openssl print
  // around it, such as the file name, has to be stripped by the command.
  const std::string abcDigest = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad\n";
  for (const auto shell : {test::HostShell::dash, test::HostShell::bashPosix}) {
    EXPECT_EQ(host.run(shell, previewVendorDigestCommand(file.string())).output, abcDigest);
    EXPECT_EQ(host.run(shell, previewVendorDigestCommand((root / "missing.js").string())).output, "");
  }
  // Each removal forces the command on to a tool that is still there. Once python3 is gone too,
  // the output is empty, the same answer as for a missing file.
  host.removeTool("sha256sum");
  EXPECT_EQ(host.run(test::HostShell::dash, previewVendorDigestCommand(file.string())).output, abcDigest);
  host.removeTool("openssl");
  EXPECT_EQ(host.run(test::HostShell::dash, previewVendorDigestCommand(file.string())).output, abcDigest);
  host.removeTool("python3");
  EXPECT_EQ(host.run(test::HostShell::dash, previewVendorDigestCommand(file.string())).output, "");

  // The parent of this folder does not exist yet, so the command has to create more than one
  // level, with spaces and quotes in the name.
  const auto folder = root / "home" / "a 'b'" / "digest";
  EXPECT_EQ(host.run(test::HostShell::dash, previewVendorMakeFolderCommand(folder.string())).exitCode, 0);
  EXPECT_TRUE(std::filesystem::is_directory(folder));
}

}  // namespace
}  // namespace vessa
