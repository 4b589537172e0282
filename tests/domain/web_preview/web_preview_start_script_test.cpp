#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include "core/io/shell_quote.h"
#include "domain/web_preview/web_preview_commands.h"
#include "support/host_script_harness.h"
#include "support/temp_dir.h"

namespace vessa {
namespace {

namespace fs = std::filesystem;

// Binding to port 0 makes the kernel pick an unused port. The socket is closed again before the
// number is returned, because the server under test has to bind that port itself.
int freeLoopbackPort() {
  const int socketFd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = 0;
  bind(socketFd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  socklen_t length = sizeof address;
  // bind does not write the chosen port back, so sin_port would still be 0 without this call.
  // ntohs below turns it from network order into a usable number.
  getsockname(socketFd, reinterpret_cast<sockaddr*>(&address), &length);
  close(socketFd);
  return ntohs(address.sin_port);
}

// The body of an HTTP GET to the server on 127.0.0.1, or "" when it does not
// answer; the server may still be binding, so a refused connection is
// retried for a while.
std::string fetchBody(int port, const std::string& path) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    // Each try needs a new socket, as the state of one whose connect failed is not defined by
    // POSIX.
    const int socketFd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(port));
    if (connect(socketFd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
      close(socketFd);
      // 100 tries with 50 ms between them give a server about 5 seconds to start listening. Once a
      // connection is made there are no more retries, whatever comes back.
      usleep(50000);
      continue;
    }
    const std::string request = webPreviewProbeRequest(path);
    if (write(socketFd, request.data(), request.size()) < 0) {
      close(socketFd);
      return "";
    }
    // The request is HTTP/1.0 and asks for the connection to be closed, so the end of the stream
    // marks the end of the body and no length has to be parsed.
    std::string response;
    char buffer[4096];
    ssize_t count = 0;
    while ((count = read(socketFd, buffer, sizeof buffer)) > 0) response.append(buffer, count);
    close(socketFd);
    const auto headerEnd = response.find("\r\n\r\n");
    // Python's http.server answers with HTTP/1.0 by default. Any other version or status, a 404
    // for instance, gives the same "" as no answer, so callers should expect a text that is not
    // empty.
    if (response.rfind("HTTP/1.0 200", 0) != 0 || headerEnd == std::string::npos) return "";
    // Skips the four bytes of the blank line that ends the headers.
    return response.substr(headerEnd + 4);
  }
  return "";
}

// Process ids whose command line matches `pattern` (an extended regular
// expression for pgrep -f). The first character is bracketed so that the
// shell running pgrep, whose own command line holds the pattern, never
// matches it.
std::vector<int> processesMatching(const std::string& pattern) {
  // "http.server 41000" becomes "[h]ttp.server 41000", which matches the server's command line but
  // not the text of the pattern itself. The pattern must not be empty, since substr(1) would then
  // throw.
  const std::string bracketed = "[" + pattern.substr(0, 1) + "]" + pattern.substr(1);
  std::vector<int> pids;
  FILE* pipe = popen(("pgrep -f -- " + shellQuote(bracketed)).c_str(), "r");
  // A pipe that cannot be opened gives an empty list, which callers read as no process found.
  if (!pipe) return pids;
  char line[64];
  while (fgets(line, sizeof line, pipe)) pids.push_back(std::atoi(line));
  pclose(pipe);
  return pids;
}

std::string readFile(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

using FixtureTree = std::function<std::string(test::FakeAgentHost&, const fs::path& record)>;

// A tree of one file, the previewed one.
FixtureTree oneFile(std::string path, std::string text) {
  return [path = std::move(path), text = std::move(text)](test::FakeAgentHost& host, const fs::path&) {
    host.writeFile(path, text, 1700000000);
    return path;
  };
}

// One row of the table. The rows are filled in by position, so the order of the fields must match
// startCases(), and fields left off at the end of a row stay empty or false, which switches their
// checks off.
struct StartCase {
  std::string name;
  // Writes the fixture tree under the host's home and returns the previewed
  // file's path relative to it.
  FixtureTree tree;
  // A given port is passed on as text, so that "12a" can reach the script.
  std::string port;  // empty: a free port
  bool forceStatic = false;
  std::vector<std::string> toolsRemoved;
  // Tells the test which branch to take. The marker the script really printed is judged by the
  // parser.
  std::string marker;  // VCOK or VCERR
  std::string kindOrReason;
  std::string path;
  // Compared for refusals only: a successful start must name a log whatever stands here.
  bool logPath = false;
  // For a started static server: a page it serves and what that page holds.
  std::string servedPath;
  std::string servedText;
  // For a started stand-in: the folder and arguments it recorded.
  std::string recordedCwd;
  // The arguments up to the port, which the test appends because it is known only at run time.
  std::string recordedArgs;
};

void writeTool(const test::FakeAgentHost& host, const std::string& name, const std::string& body) {
  const fs::path tool = host.toolDir() / name;
  // The stream closes at the end of the statement, before the file is made executable. Linux
  // refuses to run a file that is still open for writing.
  std::ofstream(tool) << "#!/bin/sh\n" << body;
  fs::permissions(tool, fs::perms::owner_all);
}

// A stand-in mkdocs that records where and how it was run, then serves
// nothing but stays alive like a server.
void writeMkdocs(const test::FakeAgentHost& host, const fs::path& record, bool exitAtOnce) {
  // Writes two lines, the working folder and then the arguments joined by spaces, which is the
  // form the main test compares with.
  const std::string recordIt = "{ pwd; printf '%s\\n' \"$*\"; } > " + shellQuote(record.string()) + "\n";
  // In the lasting variant exec puts sleep in place of the shell, so the process keeps its pid and
  // has no child. The other variant writes to standard error and exits with 1, and that message
  // has to turn up in the log.
  writeTool(host, "mkdocs",
            recordIt + (exitAtOnce ? "echo 'mkdocs: config broken' >&2\nexit 1\n" : "exec sleep 120\n"));
}

// A package that depends on next. Both trees that use it still expect a plain static server, one
// because an HTML page is previewed and one because static is forced.
const char* kNextPackage = "{\n  \"name\": \"web\",\n  \"dependencies\": {\n    \"next\": \"14.2.0\"\n  }\n}\n";

std::vector<StartCase> startCases() {
  // A build without its copy of the library has no digest to look for, and
  // the host can then never hold it.
  const std::string mermaidDigest = previewVendorAssetsForKind("mermaid").at(0).sha256;
  const bool withMermaid = !mermaidDigest.empty();
  const std::string redocDigest = previewVendorAssetsForKind("openapi").at(0).sha256;
  const bool withRedoc = !redocDigest.empty();
  return {
      {"html page inside a next project",
       [](test::FakeAgentHost& host, const fs::path&) {
         // The server's root is the folder of the page, so the path is "/about.html" without
         // "pages".
         host.writeFile("web/package.json", kNextPackage, 1700000000);
         host.writeFile("web/pages/about.html", "<p>about us</p>", 1700000000);
         return std::string("web/pages/about.html");
       },
       "", false, {}, "VCOK", "static", "/about.html", true, "/about.html", "<p>about us</p>"},
      {"index page beside a package with a built copy",
       [](test::FakeAgentHost& host, const fs::path&) {
         host.writeFile("app/package.json",
                        "{\n  \"name\": \"app\",\n  \"scripts\": {\n    \"build\": \"tsc\"\n  },\n"
                        "  \"devDependencies\": {\n    \"typescript\": \"5.4.0\"\n  }\n}\n",
                        1700000000);
         // The two index pages differ in their text, so the fetched body proves that the copy in
         // dist was served and not the source beside the package file.
         host.writeFile("app/index.html", "<p>source page</p>", 1700000000);
         host.writeFile("app/dist/index.html", "<p>built page</p>", 1700000000);
         return std::string("app/index.html");
       },
       "", false, {}, "VCOK", "built-static", "/", true, "/", "<p>built page</p>"},
      {"markdown page of an mkdocs project",
       [](test::FakeAgentHost& host, const fs::path& record) {
         writeMkdocs(host, record, false);
         // The project file lies two folders above the previewed page. The recorded folder
         // "handbook" shows that the search went upwards and that the server was started there.
         host.writeFile("handbook/mkdocs.yml", "site_name: Handbook\n", 1700000000);
         host.writeFile("handbook/docs/guide/setup.md", "# Setup\n", 1700000000);
         return std::string("handbook/docs/guide/setup.md");
       },
       "", false, {}, "VCOK", "mkdocs", "/", true, "", "", "handbook", "serve -a 127.0.0.1:"},
      {"markdown page outside any project", oneFile("notes/setup.md", "# Setup\n"),
       "", false, {}, "VCERR", "not-web"},
      {"dot file without a graph statement", oneFile("notes/plan.dot", "just words about graphs\n"),
       "", false, {}, "VCERR", "not-web"},
      {"forced static video inside a next project",
       [](test::FakeAgentHost& host, const fs::path&) {
         host.writeFile("web/package.json", kNextPackage, 1700000000);
         host.writeFile("web/public/media/clip.mp4", "not really a video", 1700000000);
         return std::string("web/public/media/clip.mp4");
       },
       "", true, {}, "VCOK", "static", "/clip.mp4", true, "/clip.mp4", "not really a video"},
      {"host without python", oneFile("site/about.html", "<p>about</p>"),
       "", false, {"python3", "python"}, "VCERR", "python"},
      {"mkdocs project on a host without mkdocs",
       [](test::FakeAgentHost& host, const fs::path&) {
         host.writeFile("handbook/mkdocs.yml", "site_name: Handbook\n", 1700000000);
         host.writeFile("handbook/docs/index.md", "# Home\n", 1700000000);
         return std::string("handbook/docs/index.md");
       },
       "", false, {}, "VCERR", "tool", "", true},
      {"server that exits at once",
       [](test::FakeAgentHost& host, const fs::path& record) {
         writeMkdocs(host, record, true);
         host.writeFile("handbook/mkdocs.yml", "site_name: Handbook\n", 1700000000);
         host.writeFile("handbook/docs/index.md", "# Home\n", 1700000000);
         return std::string("handbook/docs/index.md");
       },
       "", false, {}, "VCERR", "start", "", true},
      {"port with a letter", oneFile("site/about.html", "<p>about</p>"),
       "12a", false, {}, "VCERR", "port"},
      {"mermaid diagram without its library on the host", oneFile("docs/flow.mmd", "graph TD; A-->B\n"),
       "", false, {}, "VCERR", "vendor-mermaid"},
      {"mermaid diagram with its library on the host",
       [mermaidDigest](test::FakeAgentHost& host, const fs::path&) {
         host.writeFile("docs/flow.mmd", "graph TD; A-->B\n", 1700000000);
         // Has to be the same folder as root / "vendor", which the main test passes as
         // VC_PREVIEW_VENDOR_ROOT, so the host's home must lie directly under root. With an empty
         // digest the path shrinks to vendor/mermaid.min.js, and the row expects a refusal.
         const fs::path library = host.home().parent_path() / "vendor" / mermaidDigest / "mermaid.min.js";
         fs::create_directories(library.parent_path());
         std::ofstream(library) << "window.mermaidStandIn = true;";
         return std::string("docs/flow.mmd");
       },
       "", false, {}, withMermaid ? "VCOK" : "VCERR", withMermaid ? "mermaid" : "vendor-mermaid", "/", withMermaid,
       "/vendor/mermaid.min.js", "window.mermaidStandIn = true;"},
      // The page reads the document under the name its extension gives.
      {"an API description with its library on the host",
       [redocDigest](test::FakeAgentHost& host, const fs::path&) {
         // The file is openapi.yml, but the page finds it as /spec.yml, and the fetched body must
         // equal this text exactly.
         host.writeFile("api/openapi.yml", "openapi: 3.0.0\ninfo: {title: Pets}\n", 1700000000);
         const fs::path library = host.home().parent_path() / "vendor" / redocDigest / "redoc.standalone.js";
         fs::create_directories(library.parent_path());
         std::ofstream(library) << "window.redocStandIn = true;";
         return std::string("api/openapi.yml");
       },
       "", false, {}, withRedoc ? "VCOK" : "VCERR", withRedoc ? "openapi" : "vendor-openapi", "/", withRedoc,
       "/spec.yml", "openapi: 3.0.0\ninfo: {title: Pets}\n"},
  };
}

// The parameter is the shell that runs both the start script and the stop command, so each test is
// repeated for dash and for bash in POSIX mode.
class WebPreviewStartScriptTest : public ::testing::TestWithParam<test::HostShell> {
 protected:
  // Stops what a case started and proves nothing of it is left; kills any
  // leftover hard, so nothing outlives the test binary.
  void stopAndCheckNothingLeft(const test::FakeAgentHost& host, int pid, int port, const fs::path& root) {
    EXPECT_EQ(host.run(GetParam(), stopWebPreviewServerCommand(pid)).exitCode, 0);
    // A static server can be recognised by its port even where its command line does not mention
    // the test's folder.
    const std::string server = "http.server " + std::to_string(port);
    std::vector<int> left;
    for (int attempt = 0; attempt < 200; ++attempt) {
      // The list is built anew on each try, so after the loop it holds what was still alive at the
      // last look, up to about 10 seconds after the stop. A process may be in it twice, which
      // neither the check nor the kill minds.
      left = processesMatching(root.string());
      for (const int other : processesMatching(server)) left.push_back(other);
      if (kill(pid, 0) == 0) left.push_back(pid);
      if (left.empty()) break;
      usleep(50000);
    }
    EXPECT_TRUE(left.empty()) << left.size() << " processes left";
    for (const int other : left) kill(other, SIGKILL);
  }
};

TEST_P(WebPreviewStartScriptTest, detects_starts_and_answers_for_each_tree) {
  for (const auto& startCase : startCases()) {
    SCOPED_TRACE(startCase.name);
    // Each row gets its own folder and host, so no project file of an earlier tree can influence
    // detection. The unusual path also serves as the pattern that finds this row's processes.
    test::TempDir root;
    test::FakeAgentHost host(root.path(), test::defaultHostToolsWith({"python3", "dd", "nohup", "mktemp", "ln", "pgrep"}));
    // Tools are removed before the tree is built, because a tree may add a tool of its own, as the
    // mkdocs rows do.
    for (const auto& tool : startCase.toolsRemoved) host.removeTool(tool);
    const fs::path record = root / "mkdocs-record.txt";
    const fs::path file = host.home() / startCase.tree(host, record);
    const fs::path tmp = root / "tmp";
    fs::create_directories(tmp);
    // Does nothing if the tree has already made the folder for its library. For other rows the
    // vendor root exists but is empty.
    fs::create_directories(root / "vendor");
    const int freePort = freeLoopbackPort();
    const std::string port = startCase.port.empty() ? std::to_string(freePort) : startCase.port;

    // The values are set in the same shell that goes on to run the script. TMPDIR is exported as
    // well, so that programs the script starts, such as mktemp, stay inside the row's folder.
    const std::string script = "VC_DIR=" + shellQuote(webPreviewDir(file.string())) +
                               "; VC_FILE=" + shellQuote(file.string()) + "; VC_PORT=" + shellQuote(port) +
                               "; VC_TTL=60; VC_STATIC=" + (startCase.forceStatic ? "1" : "0") +
                               "; VC_PREVIEW_VENDOR_ROOT=" + shellQuote((root / "vendor").string()) +
                               "; TMPDIR=" + shellQuote(tmp.string()) + "; export TMPDIR; " + webPreviewStartScript();
    const auto run = host.run(GetParam(), script);
    // The script exits with 0 for a refusal too: the printed answer alone tells the two outcomes
    // apart.
    EXPECT_EQ(run.exitCode, 0);

    if (startCase.marker == "VCERR") {
      try {
        parseWebPreviewStartResult(run.output);
        ADD_FAILURE() << "started: " << run.output;
      } catch (const WebPreviewStartException& error) {
        EXPECT_EQ(error.reason(), startCase.kindOrReason);
        EXPECT_EQ(error.logPath().has_value(), startCase.logPath);
        if (error.logPath()) {
          EXPECT_EQ(error.logPath()->rfind((tmp / "vessalink-preview-").string(), 0), 0u) << *error.logPath();
          EXPECT_TRUE(fs::is_regular_file(*error.logPath()));
          if (startCase.kindOrReason == "start") {
            // The reason says only that the start failed. The log must hold the server's own
            // message, which shows that its standard error was captured.
            EXPECT_NE(readFile(*error.logPath()).find("mkdocs: config broken"), std::string::npos);
          }
        }
      }
      // Nothing is left running after a refusal either.
      EXPECT_TRUE(processesMatching(root.path().string()).empty());
      // A refusal carries no pid, so there is nothing to stop.
      continue;
    }

    WebPreviewStartResult result;
    try {
      result = parseWebPreviewStartResult(run.output);
    } catch (const WebPreviewStartException& error) {
      ADD_FAILURE() << error.text() << " " << error.logPath().value_or("");
      continue;
    }
    EXPECT_EQ(result.kind, startCase.kindOrReason);
    EXPECT_EQ(result.path, startCase.path);
    EXPECT_EQ(std::to_string(result.port), port);
    EXPECT_EQ(result.logPath.rfind((tmp / "vessalink-preview-").string(), 0), 0u) << result.logPath;
    // The log is named after port and kind, for example /vessalink-web-preview-41000-static.log.
    EXPECT_NE(result.logPath.find("/vessalink-web-preview-" + port + "-" + result.kind + ".log"), std::string::npos);
    // The private folder is this user's alone.
    const auto folder = fs::path(result.logPath).parent_path();
    // The mask drops bits such as setgid or sticky, so exactly mode 0700 is asked for.
    EXPECT_EQ(fs::status(folder).permissions() & fs::perms::all, fs::perms::owner_all);
    if (!startCase.servedPath.empty()) {
      EXPECT_EQ(fetchBody(result.port, startCase.servedPath), startCase.servedText);
    }
    if (!startCase.recordedCwd.empty()) {
      EXPECT_EQ(readFile(record),
                (host.home() / startCase.recordedCwd).string() + "\n" + startCase.recordedArgs + port + "\n");
    }
    // Comes last, as the page above can be fetched only while the server is alive.
    stopAndCheckNothingLeft(host, result.pid, result.port, root.path());
  }
}

TEST_P(WebPreviewStartScriptTest, reuses_its_private_folder_and_never_a_foreign_or_open_one) {
  test::TempDir root;
  test::FakeAgentHost host(root.path(), test::defaultHostToolsWith({"python3", "dd", "nohup", "mktemp", "ln", "pgrep"}));
  const auto file = host.writeFile("notes/setup.md", "# Setup\n", 1700000000);
  const fs::path tmp = root / "tmp";
  const std::string uid = std::to_string(getuid());
  // An open folder and a link to one are passed over.
  fs::create_directories(tmp / ("vessalink-preview-" + uid + "-aaaaaa"));
  // This candidate is a real folder with a fitting name, so its open mode is the one thing that
  // speaks against it.
  fs::permissions(tmp / ("vessalink-preview-" + uid + "-aaaaaa"), fs::perms::all);
  fs::create_directories(root / "elsewhere");
  // The target of the link has the right mode, 0700, so that candidate can be turned down just for
  // being a link.
  fs::permissions(root / "elsewhere", fs::perms::owner_all);
  fs::create_directory_symlink(root / "elsewhere", tmp / ("vessalink-preview-" + uid + "-bbbbbb"));
  // The port can be a fixed one here, because no server gets as far as binding it. VC_TTL and
  // VC_STATIC are left unset, so the script has to manage without them.
  const std::string script = "VC_DIR=" + shellQuote(webPreviewDir(file.string())) +
                             "; VC_FILE=" + shellQuote(file.string()) + "; VC_PORT=41000; TMPDIR=" +
                             shellQuote(tmp.string()) + "; " + webPreviewStartScript();
  // A missing mkdocs answers with its log, which lies in the private folder.
  host.writeFile("notes/mkdocs.yml", "site_name: n\n", 1700000000);
  std::string firstLog;
  // The first run finds no usable folder and has to make one. The second must find that folder
  // again, and as port and kind are the same, the whole log path has to be equal.
  for (int run = 0; run < 2; ++run) {
    try {
      parseWebPreviewStartResult(host.run(GetParam(), script).output);
      ADD_FAILURE() << "started";
    } catch (const WebPreviewStartException& error) {
      ASSERT_EQ(error.reason(), "tool");
      // Guards the dereference on the next line.
      ASSERT_TRUE(error.logPath());
      const auto folder = fs::path(*error.logPath()).parent_path();
      EXPECT_NE(folder.filename(), "vessalink-preview-" + uid + "-aaaaaa");
      EXPECT_NE(folder.filename(), "vessalink-preview-" + uid + "-bbbbbb");
      EXPECT_EQ(fs::status(folder).permissions() & fs::perms::all, fs::perms::owner_all);
      if (run == 0) firstLog = *error.logPath();
      if (run == 1) {
        EXPECT_EQ(*error.logPath(), firstLog);
      }
    }
  }
}

// Without a stop, the watchdog ends the server once the TTL has passed and
// then ends itself.
TEST_P(WebPreviewStartScriptTest, watchdog_ends_the_server_after_the_ttl) {
  test::TempDir root;
  test::FakeAgentHost host(root.path(), test::defaultHostToolsWith({"python3", "dd", "nohup", "mktemp", "ln", "pgrep"}));
  const auto file = host.writeFile("site/about.html", "<p>about</p>", 1700000000);
  const fs::path tmp = root / "tmp";
  fs::create_directories(tmp);
  const int port = freeLoopbackPort();
  // With a VC_TTL of 2 the watchdog acts while the test is waiting.
  const std::string script = "VC_DIR=" + shellQuote(webPreviewDir(file.string())) + "; VC_FILE=" +
                             shellQuote(file.string()) + "; VC_PORT=" + std::to_string(port) +
                             "; VC_TTL=2; TMPDIR=" + shellQuote(tmp.string()) + "; " + webPreviewStartScript();
  const auto result = parseWebPreviewStartResult(host.run(GetParam(), script).output);
  // Fetched before the wait, so that the end seen below is that of a server which really ran and
  // not of one that failed to start.
  EXPECT_EQ(fetchBody(result.port, "/about.html"), "<p>about</p>");
  bool ended = false;
  for (int attempt = 0; attempt < 300 && !ended; ++attempt) {
    // Two things have to be over: the server's pid, and any process whose command line mentions
    // this test's folder, which takes in the watchdog. 300 tries with 50 ms between them allow at
    // least 15 seconds.
    ended = kill(result.pid, 0) != 0 && processesMatching(root.path().string()).empty();
    if (!ended) usleep(50000);
  }
  EXPECT_TRUE(ended);
  // Needed only after a failure, to keep the server from outliving the test.
  if (!ended) stopAndCheckNothingLeft(host, result.pid, result.port, root.path());
}

// The last argument gives each instance a readable name in place of an index. GoogleTest accepts
// only letters, digits and underscores there.
INSTANTIATE_TEST_SUITE_P(WebPreviewShells, WebPreviewStartScriptTest,
                         ::testing::Values(test::HostShell::dash, test::HostShell::bashPosix),
                         [](const auto& info) { return info.param == test::HostShell::dash ? "dash" : "bashPosix"; });

}  // namespace
}  // namespace vessa
