#pragma once

// An HTTPS file server on 127.0.0.1 serving a folder, with a certificate
// from a CA of its own (made with the openssl program), so that a test host
// trusts it only through the CA file it is given (CURL_CA_BUNDLE,
// ~/.wgetrc). Python's http.server does the serving. Plain std and POSIX.

#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

namespace vessa::test {

class LoopbackHttpsServer {
 public:
  static bool available() {
    return std::system("command -v openssl >/dev/null 2>&1 && command -v python3 >/dev/null 2>&1") == 0;
  }

  // Serves `root`; keys and certificates go to `work`.
  LoopbackHttpsServer(std::filesystem::path root, std::filesystem::path work) : root_(std::move(root)), work_(std::move(work)) {
    std::filesystem::create_directories(root_);
    std::filesystem::create_directories(work_);
    const std::string w = work_.string();
    const std::string curve = " -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes";
    std::ofstream(work_ / "ext") << "subjectAltName=IP:127.0.0.1\nbasicConstraints=CA:FALSE\n";
    const std::string commands =
        "cd '" + w + "' && openssl req -x509" + curve + " -keyout ca.key -out ca.pem -days 2 -subj /CN=vessa-test-ca" +
        " && openssl req" + curve + " -keyout server.key -out server.csr -subj /CN=127.0.0.1" +
        " && openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial -out server.pem -days 2" +
        " -extfile ext";
    if (std::system((commands + " >openssl.log 2>&1").c_str()) != 0) throw std::runtime_error("openssl failed");
    std::ofstream(work_ / "serve.py") << R"PY(import functools, http.server, ssl, sys
root, cert, key = sys.argv[1:4]
class Quiet(http.server.SimpleHTTPRequestHandler):
    def log_message(self, *args):
        pass
server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), functools.partial(Quiet, directory=root))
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
      ::execlp("python3", "python3", script.c_str(), root_.c_str(), cert.c_str(), key.c_str(), nullptr);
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

  std::filesystem::path caFile() const { return work_ / "ca.pem"; }
  std::string url(const std::string& path) const { return "https://127.0.0.1:" + std::to_string(port_) + path; }
  // Writes a file to serve.
  void serve(const std::string& path, const std::string& content) const {
    auto file = root_ / path;
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << content;
  }
  const std::filesystem::path& root() const { return root_; }

 private:
  std::filesystem::path root_;
  std::filesystem::path work_;
  pid_t pid_ = -1;
  int port_ = 0;
};

}  // namespace vessa::test
