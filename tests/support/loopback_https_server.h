#pragma once

// An HTTPS file server on 127.0.0.1 serving a folder, with a certificate
// from a CA of its own (made with the openssl program) or from a CA it is
// given, so that a client trusts it only through that CA file
// (CURL_CA_BUNDLE, ~/.wgetrc, a TLS database). Python's http.server does the
// serving; single paths can be made to fail the ways real servers do. Every
// request's path is logged, so a test can tell that none was made. Plain std
// and POSIX.

#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace vessa::test {

struct LoopbackHttpsServerOptions {
  // 0: any free port.
  int port = 0;
  // Both set: the server's certificate is signed by this CA instead of one
  // of its own.
  std::filesystem::path caCertificate;
  std::filesystem::path caKey;
};

class LoopbackHttpsServer {
 public:
  static bool available() {
    return std::system("command -v openssl >/dev/null 2>&1 && command -v python3 >/dev/null 2>&1") == 0;
  }

  // Serves `root`; keys, certificates and the request log go to `work`.
  LoopbackHttpsServer(std::filesystem::path root, std::filesystem::path work, LoopbackHttpsServerOptions options = {})
      : root_(std::move(root)), work_(std::move(work)) {
    std::filesystem::create_directories(root_);
    std::filesystem::create_directories(work_);
    const std::string w = work_.string();
    const std::string curve = " -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes";
    std::ofstream(work_ / "ext") << "subjectAltName=IP:127.0.0.1\nbasicConstraints=CA:FALSE\n";
    const bool givenCa = !options.caCertificate.empty() && !options.caKey.empty();
    caFile_ = givenCa ? options.caCertificate : work_ / "ca.pem";
    const std::string caKey = givenCa ? options.caKey.string() : "ca.key";
    const std::string makeCa =
        givenCa ? std::string("true")
                : "openssl req -x509" + curve + " -keyout ca.key -out ca.pem -days 2 -subj /CN=vessa-test-ca";
    const std::string commands = "{ cd '" + w + "' && " + makeCa + " && openssl req" + curve +
                                 " -keyout server.key -out server.csr -subj /CN=127.0.0.1" +
                                 " && openssl x509 -req -in server.csr -CA '" + caFile_.string() + "' -CAkey '" +
                                 caKey + "' -CAserial ca.srl -CAcreateserial -out server.pem -days 2 -extfile ext; }";
    // The log beside the keys, not in whatever folder the test runs in.
    const std::string log = " >'" + (work_ / "openssl.log").string() + "' 2>&1";
    if (std::system((commands + log).c_str()) != 0) throw std::runtime_error("openssl failed");
    std::ofstream(work_ / "rules") << "";
    std::ofstream(work_ / "serve.py") << R"PY(import functools, http.server, os, ssl, sys, time
root, cert, key, port, rules, log = sys.argv[1:7]

def rule_for(path):
    with open(rules) as lines:
        for line in lines:
            fields = line.split()
            if len(fields) >= 2 and fields[0] == path:
                return fields[1:]
    return None

class Handler(http.server.SimpleHTTPRequestHandler):
    def log_message(self, *args):
        pass

    def do_GET(self):
        path = self.path.split("?", 1)[0]
        with open(log, "a") as out:
            out.write(path + "\n")
        rule = rule_for(path)
        if rule is None:
            return super().do_GET()
        kind = rule[0]
        if kind == "status":
            self.send_response(int(rule[1]))
            if len(rule) > 2:
                self.send_header("Location", rule[2])
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        with open(os.path.join(root, path.lstrip("/")), "rb") as source:
            body = source.read()
        self.send_response(200)
        if kind == "stall":
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body[: int(rule[1])])
            self.wfile.flush()
            time.sleep(3600)
            return
        if kind == "length":
            self.send_header("Content-Length", rule[1])
        self.end_headers()
        self.wfile.write(body)

server = http.server.ThreadingHTTPServer(("127.0.0.1", int(port)), functools.partial(Handler, directory=root))
context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
context.load_cert_chain(cert, key)
server.socket = context.wrap_socket(server.socket, server_side=True)
print(server.server_address[1], flush=True)
server.serve_forever()
)PY";
    int out[2];
    if (::pipe(out) != 0) throw std::runtime_error("pipe failed");
    pid_ = ::fork();
    if (pid_ == 0) {
      // A test that crashes must not leave its server behind.
      ::prctl(PR_SET_PDEATHSIG, SIGTERM);
      ::dup2(out[1], 1);
      ::close(out[0]);
      ::close(out[1]);
      const std::string script = (work_ / "serve.py").string();
      const std::string cert = (work_ / "server.pem").string();
      const std::string key = (work_ / "server.key").string();
      const std::string port = std::to_string(options.port);
      const std::string rules = (work_ / "rules").string();
      const std::string log = (work_ / "requests").string();
      ::execlp("python3", "python3", script.c_str(), root_.c_str(), cert.c_str(), key.c_str(), port.c_str(),
               rules.c_str(), log.c_str(), nullptr);
      ::_exit(127);
    }
    ::close(out[1]);
    std::string line;
    char c;
    while (::read(out[0], &c, 1) == 1 && c != '\n') line += c;
    ::close(out[0]);
    port_ = std::atoi(line.c_str());
    if (port_ <= 0) throw std::runtime_error("the HTTPS server did not start");
  }
  ~LoopbackHttpsServer() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  LoopbackHttpsServer(const LoopbackHttpsServer&) = delete;
  LoopbackHttpsServer& operator=(const LoopbackHttpsServer&) = delete;

  std::filesystem::path caFile() const { return caFile_; }
  int port() const { return port_; }
  std::string origin() const { return "https://127.0.0.1:" + std::to_string(port_); }
  std::string url(const std::string& path) const { return origin() + path; }
  // Writes a file to serve.
  void serve(const std::string& path, const std::string& content) const {
    auto file = root_ / path;
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << content;
  }
  const std::filesystem::path& root() const { return root_; }

  // The ways `path` ("/a/b", no query) can be made to misbehave; the last
  // one set wins, and it holds from the next request on.
  // Answers `status` with an empty body (and a Location when given).
  void answerStatus(const std::string& path, int status, const std::string& location = {}) {
    setRule(path, "status " + std::to_string(status) + (location.empty() ? "" : " " + location));
  }
  // Announces the whole length, sends the first `bytes`, then sends nothing
  // more for an hour.
  void stallAfter(const std::string& path, std::size_t bytes) { setRule(path, "stall " + std::to_string(bytes)); }
  // Announces `length` whatever the file holds, sends the whole file and
  // closes the connection.
  void announceLength(const std::string& path, std::size_t length) {
    setRule(path, "length " + std::to_string(length));
  }
  // Sends the file with no length, ending it by closing the connection.
  void sendWithoutLength(const std::string& path) { setRule(path, "unsized"); }
  void serveNormally(const std::string& path) {
    rules_.erase(path);
    writeRules();
  }

  // The paths asked for so far, in order.
  std::vector<std::string> requests() const {
    std::vector<std::string> paths;
    std::ifstream in(work_ / "requests");
    for (std::string line; std::getline(in, line);) paths.push_back(line);
    return paths;
  }

 private:
  void setRule(const std::string& path, const std::string& rule) {
    rules_[path] = rule;
    writeRules();
  }
  // Written aside and renamed, so a request never reads half a file.
  void writeRules() const {
    std::ostringstream text;
    for (const auto& [path, rule] : rules_) text << path << ' ' << rule << '\n';
    std::ofstream(work_ / "rules.new") << text.str();
    std::filesystem::rename(work_ / "rules.new", work_ / "rules");
  }

  std::filesystem::path root_;
  std::filesystem::path work_;
  std::filesystem::path caFile_;
  std::map<std::string, std::string> rules_;
  pid_t pid_ = -1;
  int port_ = 0;
};

}  // namespace vessa::test
