#include "sshd_fixture.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <pwd.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <vector>

namespace vessa::test {
namespace {

constexpr const char* kSshd = "/usr/sbin/sshd";
constexpr const char* kKeygen = "/usr/bin/ssh-keygen";

std::string readFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// Starts a program with its output appended to `outputFile`.
pid_t spawn(const std::vector<std::string>& argv, const std::filesystem::path& outputFile) {
  pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    int out = open(outputFile.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    if (out >= 0) {
      dup2(out, STDOUT_FILENO);
      dup2(out, STDERR_FILENO);
    }
    std::vector<char*> args;
    for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    execv(args[0], args.data());
    _exit(127);
  }
  return pid;
}

// Runs a helper program to its end; its output goes to `outputFile`.
int runProgram(const std::vector<std::string>& argv, const std::filesystem::path& outputFile) {
  std::filesystem::remove(outputFile);
  pid_t pid = spawn(argv, outputFile);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void generateKey(const std::filesystem::path& path) {
  std::filesystem::remove(path);
  std::filesystem::remove(path.string() + ".pub");
  auto output = path.parent_path() / "keygen.out";
  if (runProgram({kKeygen, "-q", "-t", "ed25519", "-N", "", "-C", "vessa-test", "-f", path.string()}, output) != 0) {
    throw std::runtime_error("ssh-keygen failed: " + readFile(output));
  }
}

int freeLoopbackPort() {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof(address);
  if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    close(fd);
    throw std::runtime_error("no free loopback port");
  }
  close(fd);
  return ntohs(address.sin_port);
}

bool accepts(int port) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  bool ok = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
  close(fd);
  return ok;
}

// sshd's session processes start their own sessions (setsid), so a process
// group signal misses them; they are found by parentage instead.
std::vector<pid_t> childrenOf(pid_t parent) {
  std::vector<pid_t> found;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const auto name = entry.path().filename().string();
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::string stat = readFile(entry.path() / "stat");
    auto close = stat.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream fields(stat.substr(close + 2));
    char state = 0;
    pid_t ppid = 0;
    fields >> state >> ppid;
    if (ppid == parent) found.push_back(static_cast<pid_t>(std::stoi(name)));
  }
  return found;
}

void signalTree(pid_t pid, int signal) {
  for (pid_t child : childrenOf(pid)) signalTree(child, signal);
  kill(pid, signal);
}

}  // namespace

bool SshdFixture::available() { return access(kSshd, X_OK) == 0 && access(kKeygen, X_OK) == 0; }

SshdFixture::SshdFixture(SshdOptions options) : options_(options) {
  std::string pattern = (std::filesystem::temp_directory_path() / "vessa-sshd-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  dir_ = pattern;
  if (!options_.sessionHome) std::filesystem::create_directory(home());
  if (passwd* entry = getpwuid(geteuid())) user_ = entry->pw_name;
  // sshd refuses to start without its privilege separation directory.
  if (geteuid() == 0) mkdir("/run/sshd", 0755);
  generateKey(dir_ / "host_key");
  privateKeyPath_ = dir_ / "client_key";
  generateKey(privateKeyPath_);
  privateKey_ = readFile(privateKeyPath_);
  std::filesystem::copy_file(privateKeyPath_.string() + ".pub", dir_ / "authorized_keys");
  // Another test may take the free port before sshd binds it; then sshd
  // exits at once and a new port is tried.
  for (int attempt = 1;; ++attempt) {
    port_ = freeLoopbackPort();
    writeConfig();
    try {
      start();
      return;
    } catch (const std::exception&) {
      if (attempt == 5) throw;
    }
  }
}

SshdFixture::~SshdFixture() {
  if (pid_ > 0) signalAll(SIGKILL);
  std::error_code ignored;
  std::filesystem::remove_all(dir_, ignored);
}

void SshdFixture::writeConfig() {
  std::ofstream config(dir_ / "sshd_config");
  config << "ListenAddress 127.0.0.1:" << port_ << "\n"
         << "HostKey " << (dir_ / "host_key").string() << "\n"
         << "AuthorizedKeysFile " << (dir_ / "authorized_keys").string() << "\n"
         << "PidFile none\n"
         << "UsePAM no\n"
         << "StrictModes no\n"
         << "UseDNS no\n"
         << "PermitRootLogin yes\n"
         << "PubkeyAuthentication yes\n"
         << "PasswordAuthentication " << (options_.allowPasswords ? "yes" : "no") << "\n"
         << "KbdInteractiveAuthentication no\n"
         << "LogLevel DEBUG1\n"
         // bash started by sshd sources its bashrc files only at shell level
         // 1; a test must not depend on (or half-run, when it kills the
         // server) whatever the machine put there. sshd reads only the first
         // SetEnv line.
         << "SetEnv SHLVL=1 HOME=" << home().string();
  if (options_.tmuxTmpDir) config << " TMUX_TMPDIR=" << options_.tmuxTmpDir->string();
  if (options_.path) config << " PATH=" << *options_.path;
  for (const auto& variable : options_.environment) config << " " << variable;
  config << "\n"
         // sshd starts sessions in the passwd home whatever HOME says, so the
         // forced command moves to HOME first, then evaluates what the
         // client asked for in that same user shell, sparing a second shell
         // start per command. It also keeps sshd from running the real
         // ~/.ssh/rc. No sftp subsystem: the forced command would stand in
         // for it.
         << "ForceCommand cd \"$HOME\" || exit 1; "
            "if [ -z \"${SSH_ORIGINAL_COMMAND+set}\" ]; then exec \"$SHELL\" -l; fi; "
         << (options_.commandWrapper ? "exec '" + options_.commandWrapper->string() + "'"
                                     : std::string("eval \"$SSH_ORIGINAL_COMMAND\""))
         << "\n";
  if (options_.maxSessions) config << "MaxSessions " << *options_.maxSessions << "\n";
}

void SshdFixture::start() {
  // A log file, not -e: with debug logging on, -e would also copy the
  // session's debug lines into every command's standard error.
  pid_t pid = spawn({kSshd, "-D", "-E", (dir_ / "sshd.log").string(), "-f", (dir_ / "sshd_config").string()},
                    dir_ / "sshd.out");
  pid_ = pid;
  const auto connectionsLogged = [this] {
    const auto text = log();
    std::size_t count = 0;
    for (auto at = text.find("Connection from"); at != std::string::npos; at = text.find("Connection from", at + 1)) {
      ++count;
    }
    return count;
  };
  const std::size_t loggedBefore = connectionsLogged();
  // Another program may hold the port and answer the probe while sshd,
  // failing to bind it, exits: only sshd's own line says it listens.
  const std::string listening = "Server listening on 127.0.0.1 port " + std::to_string(port_) + ".";
  for (int attempt = 0; attempt < 500; ++attempt) {
    if (log().find(listening) != std::string::npos && accepts(port_)) {
      // sshd logs the probe's connection a little later; tests that read the
      // log for their own connections must not see it arrive afterwards.
      for (int wait = 0; wait < 250 && connectionsLogged() <= loggedBefore; ++wait) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
      return;
    }
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      throw std::runtime_error("sshd exited at start: " + readFile(dir_ / "sshd.out") + log());
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  auto output = log();
  signalAll(SIGKILL);
  throw std::runtime_error("sshd did not accept connections: " + output);
}

void SshdFixture::signalAll(int signal) {
  if (pid_ <= 0) return;
  signalTree(pid_, signal);
  int status = 0;
  while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  pid_ = -1;
}

std::string SshdFixture::hostKeyFingerprint(const std::string& hash) const {
  auto output = dir_ / "fingerprint.out";
  runProgram({kKeygen, "-l", "-E", hash, "-f", (dir_ / "host_key.pub").string()}, output);
  // "256 SHA256:... comment (ED25519)"
  std::istringstream words(readFile(output));
  std::string bits, fingerprint;
  words >> bits >> fingerprint;
  return fingerprint;
}

HostConfig SshdFixture::hostConfig() const {
  HostConfig config;
  config.id = "sshd-fixture";
  config.name = "Test sshd";
  config.address = host();
  config.port = port_;
  config.username = user_;
  config.auth = HostAuth::key;
  config.transport = HostTransport::direct;
  return config;
}

std::string SshdFixture::log() const { return readFile(dir_ / "sshd.log"); }

std::size_t SshdFixture::sessionsStarted() const {
  const std::string text = log();
  std::size_t count = 0;
  for (auto at = text.find("Starting session"); at != std::string::npos; at = text.find("Starting session", at + 1)) {
    ++count;
  }
  return count;
}

void SshdFixture::stop() { signalAll(SIGTERM); }

void SshdFixture::restart() {
  if (pid_ > 0) stop();
  start();
}

void SshdFixture::killHard() {
  // Frozen first, so that no part of the server sees another die and
  // reports it to the client in an orderly way.
  if (pid_ > 0) signalTree(pid_, SIGSTOP);
  signalAll(SIGKILL);
}

void SshdFixture::freeze() {
  if (pid_ > 0) signalTree(pid_, SIGSTOP);
}

void SshdFixture::thaw() {
  if (pid_ > 0) signalTree(pid_, SIGCONT);
}

void SshdFixture::replaceHostKey() { generateKey(dir_ / "host_key"); }

void SshdFixture::reconfigure(SshdOptions options) {
  options_ = std::move(options);
  writeConfig();
}

bool runUntilReal(EventLoop& loop, const std::function<bool()>& done, std::chrono::milliseconds limit) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  while (true) {
    loop.runUntilIdle();
    if (done()) return true;
    if (std::chrono::steady_clock::now() > deadline) return false;
    if (!loop.iterate(false)) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

}  // namespace vessa::test
