// A tiny SSH server on 127.0.0.1 that takes one user's password and does
// nothing else (support/password_ssh_server.h describes its use).
//
//   vessa-password-ssh-server --user NAME --password TEXT --log FILE [--keyboard-interactive]
//
// It makes a fresh Ed25519 host key, listens on a free port and prints
// "listening PORT MD5 SHA256" (lowercase hex fingerprints of the host key).
// Each authentication request it receives is appended to FILE as
// "METHOD password=yes|no accepted|refused". It offers password
// authentication, or keyboard-interactive with one "Password: " prompt alone.
// Runs until killed, one connection at a time.

#include <arpa/inet.h>
#include <libssh/libssh.h>
#include <libssh/server.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

struct Options {
  std::string user;
  std::string password;
  std::string log;
  bool keyboardInteractive = false;
};

std::string hexHash(ssh_key key, ssh_publickey_hash_type type) {
  unsigned char* hash = nullptr;
  size_t length = 0;
  if (ssh_get_publickey_hash(key, type, &hash, &length) != SSH_OK) return {};
  static constexpr char digits[] = "0123456789abcdef";
  std::string hex;
  for (size_t i = 0; i < length; ++i) {
    hex += digits[hash[i] >> 4];
    hex += digits[hash[i] & 0x0f];
  }
  ssh_clean_pubkey_hash(&hash);
  return hex;
}

void record(const Options& options, const char* method, bool passwordArrived, bool accepted) {
  FILE* log = std::fopen(options.log.c_str(), "a");
  if (log == nullptr) return;
  std::fprintf(log, "%s password=%s %s\n", method, passwordArrived ? "yes" : "no", accepted ? "accepted" : "refused");
  std::fclose(log);
}

int offered(const Options& options) {
  return options.keyboardInteractive ? SSH_AUTH_METHOD_INTERACTIVE : SSH_AUTH_METHOD_PASSWORD;
}

const char* methodName(int subtype) {
  switch (subtype) {
    case SSH_AUTH_METHOD_NONE:
      return "none";
    case SSH_AUTH_METHOD_PASSWORD:
      return "password";
    case SSH_AUTH_METHOD_PUBLICKEY:
      return "publickey";
    case SSH_AUTH_METHOD_INTERACTIVE:
      return "keyboard-interactive";
    default:
      return "other";
  }
}

// True when the request logged the user in. A keyboard-interactive answer
// names no user: `kbdintUser` keeps the one its request named.
bool answer(ssh_session session, ssh_message message, const Options& options, std::string& kbdintUser) {
  const int subtype = ssh_message_subtype(message);
  const bool response = subtype == SSH_AUTH_METHOD_INTERACTIVE && ssh_message_auth_kbdint_is_response(message);
  const char* named = ssh_message_auth_user(message);
  const std::string user = response ? kbdintUser : std::string(named != nullptr ? named : "");
  const bool rightUser = !user.empty() && options.user == user;
  if (subtype == SSH_AUTH_METHOD_PASSWORD && !options.keyboardInteractive) {
    // Deprecated for the callback API, which has no hook for a
    // keyboard-interactive answer; one server keeps to one API.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    const char* password = ssh_message_auth_password(message);
#pragma GCC diagnostic pop
    const bool accepted = rightUser && password != nullptr && options.password == password;
    record(options, "password", password != nullptr, accepted);
    if (accepted) return ssh_message_auth_reply_success(message, 0) == SSH_OK;
  } else if (subtype == SSH_AUTH_METHOD_INTERACTIVE && options.keyboardInteractive) {
    if (!response) {
      kbdintUser = user;
      record(options, "keyboard-interactive", false, false);
      const char* prompts[] = {"Password: "};
      char echo[] = {0};
      ssh_message_auth_interactive_request(message, "", "", 1, prompts, echo);
      return false;
    }
    const char* given =
        ssh_userauth_kbdint_getnanswers(session) == 1 ? ssh_userauth_kbdint_getanswer(session, 0) : nullptr;
    const bool accepted = rightUser && given != nullptr && options.password == given;
    record(options, "keyboard-interactive", given != nullptr, accepted);
    if (accepted) return ssh_message_auth_reply_success(message, 0) == SSH_OK;
  } else {
    record(options, methodName(subtype), false, false);
  }
  ssh_message_auth_set_methods(message, offered(options));
  ssh_message_reply_default(message);
  return false;
}

void serve(ssh_bind bind, int fd, const Options& options) {
  ssh_session session = ssh_new();
  if (session == nullptr || ssh_bind_accept_fd(bind, session, fd) != SSH_OK) {
    if (session != nullptr) ssh_free(session);
    ::close(fd);
    return;
  }
  long timeout = 10;
  ssh_options_set(session, SSH_OPTIONS_TIMEOUT, &timeout);
  ssh_set_auth_methods(session, offered(options));
  if (ssh_handle_key_exchange(session) == SSH_OK) {
    bool loggedIn = false;
    std::string kbdintUser;
    while (!loggedIn) {
      ssh_message message = ssh_message_get(session);
      if (message == nullptr) break;
      if (ssh_message_type(message) == SSH_REQUEST_AUTH) {
        loggedIn = answer(session, message, options, kbdintUser);
      } else {
        ssh_message_reply_default(message);
      }
      ssh_message_free(message);
    }
  }
  // As the pre-boot server does, the link ends once the password was taken.
  ssh_disconnect(session);
  ssh_free(session);
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string flag = argv[i];
    auto next = [&]() -> std::string { return i + 1 < argc ? argv[++i] : std::string(); };
    if (flag == "--user") {
      options.user = next();
    } else if (flag == "--password") {
      options.password = next();
    } else if (flag == "--log") {
      options.log = next();
    } else if (flag == "--keyboard-interactive") {
      options.keyboardInteractive = true;
    } else {
      std::fprintf(stderr, "unknown argument %s\n", flag.c_str());
      return 2;
    }
  }
  if (options.user.empty() || options.log.empty()) {
    std::fprintf(stderr, "--user and --log are required\n");
    return 2;
  }
  ssh_init();
  ssh_key key = nullptr;
  if (ssh_pki_generate(SSH_KEYTYPE_ED25519, 0, &key) != SSH_OK) {
    std::fprintf(stderr, "could not make a host key\n");
    return 1;
  }
  const std::string md5 = hexHash(key, SSH_PUBLICKEY_HASH_MD5);
  const std::string sha256 = hexHash(key, SSH_PUBLICKEY_HASH_SHA256);
  ssh_bind bind = ssh_bind_new();
  bool no = false;
  ssh_bind_options_set(bind, SSH_BIND_OPTIONS_PROCESS_CONFIG, &no);
  // The bind owns the key from here.
  if (ssh_bind_options_set(bind, SSH_BIND_OPTIONS_IMPORT_KEY, key) != SSH_OK) {
    std::fprintf(stderr, "could not use the host key: %s\n", ssh_get_error(bind));
    return 1;
  }

  const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof(address);
  if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
      ::listen(listener, 8) != 0 || ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    std::fprintf(stderr, "could not listen on 127.0.0.1: %s\n", std::strerror(errno));
    return 1;
  }
  std::printf("listening %d %s %s\n", ntohs(address.sin_port), md5.c_str(), sha256.c_str());
  std::fflush(stdout);
  while (true) {
    const int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    serve(bind, fd, options);
  }
}
