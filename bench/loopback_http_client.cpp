#include "loopback_http_client.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <optional>
#include <string_view>

#include "core/text/ascii_text.h"

namespace vessa::bench {

namespace {

// Long enough for a server working through a deep queue, short enough that a
// hung one ends the run. Also bounds connect(), which honours SO_SNDTIMEO.
constexpr int kTimeoutSeconds = 30;

// Owns the descriptor, so each early return of the exchange closes it. Copying is deleted because
// two owners would close the same number twice.
class Socket {
 public:
  // A failed call leaves -1 here, which the user of the class must check through fd().
  Socket() : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {}
  ~Socket() {
    if (fd_ >= 0) ::close(fd_);
  }
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;
  int fd() const { return fd_; }

 private:
  int fd_;
};

// Reads errno when called, so it has to follow the failing call directly.
std::string errnoText(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

// Parses leading digits and ignores what follows them: "1a;x" in base 16 gives 26. Empty text, a
// leading space or sign, and a number too large for size_t give none.
std::optional<std::size_t> parseSize(std::string_view text, int base) {
  std::size_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
  if (error != std::errc() || end == text.data()) return std::nullopt;
  return value;
}

// What the head says about where the body ends.
struct Framing {
  int status = 0;
  std::optional<std::size_t> contentLength;
  bool chunked = false;
};

// Expects the head without its closing blank line. Header names are compared in lower case, since
// HTTP ignores their case.
std::optional<Framing> parseHead(std::string_view head) {
  constexpr std::string_view kVersion = "HTTP/1.1 ";
  if (!head.starts_with(kVersion) || head.size() < kVersion.size() + 3) return std::nullopt;
  Framing framing;
  const auto status = parseSize(head.substr(kVersion.size(), 3), 10);
  if (!status) return std::nullopt;
  framing.status = static_cast<int>(*status);
  // lineStart rests on the CRLF before the next header line, hence the step of 2 inside the loop.
  std::size_t lineStart = head.find("\r\n");
  while (lineStart != std::string_view::npos && lineStart + 2 < head.size()) {
    lineStart += 2;
    const std::size_t lineEnd = head.find("\r\n", lineStart);
    // The last line has no CRLF, so lineEnd is npos; the count is then still huge and substr
    // clamps it to the end of the head.
    const std::string_view line = head.substr(lineStart, lineEnd - lineStart);
    const std::size_t colon = line.find(':');
    if (colon != std::string_view::npos) {
      const std::string name = lowerCaseAscii(line.substr(0, colon));
      std::string_view value = line.substr(colon + 1);
      while (value.starts_with(' ')) value.remove_prefix(1);
      if (name == "content-length") framing.contentLength = parseSize(value, 10);
      if (name == "transfer-encoding") framing.chunked = lowerCaseAscii(value).find("chunked") != std::string::npos;
    }
    lineStart = lineEnd;
  }
  return framing;
}

// The decoded body once the last chunk is in; none while more must be read.
std::optional<std::string> dechunked(std::string_view raw) {
  // Decoding starts again from the first chunk on each call, because the caller passes all body
  // bytes received so far.
  std::string body;
  while (true) {
    const std::size_t lineEnd = raw.find("\r\n");
    if (lineEnd == std::string_view::npos) return std::nullopt;
    std::string_view sizeText = raw.substr(0, lineEnd);
    // Drops a chunk extension; without a semicolon, find gives npos and the text stays whole.
    sizeText = sizeText.substr(0, sizeText.find(';'));
    const auto size = parseSize(sizeText, 16);
    if (!size) return std::nullopt;
    // The zero chunk ends the body, without waiting for trailer lines after it.
    if (*size == 0) return body;
    // One CRLF follows the size line and another the data: for "5", lineEnd is 1 and 1 + 2 + 5 + 2
    // = 10 bytes must be present.
    if (raw.size() < lineEnd + 2 + *size + 2) return std::nullopt;
    body.append(raw.substr(lineEnd + 2, *size));
    raw.remove_prefix(lineEnd + 2 + *size + 2);
  }
}

// "Connection: close" lets the end of the connection mark the end of a body that has no declared
// length. The caller's headers are copied verbatim.
std::string requestText(int port, const LoopbackRequest& request) {
  std::string text = request.method + " " + request.target + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                     "\r\nConnection: close\r\n";
  for (const auto& [name, value] : request.headers) text += name + ": " + value + "\r\n";
  if (!request.body.empty()) text += "Content-Type: application/json\r\n";
  text += "Content-Length: " + std::to_string(request.body.size()) + "\r\n\r\n";
  text += request.body;
  return text;
}

}  // namespace

LoopbackReply sendOverLoopback(int port, const LoopbackRequest& request) {
  LoopbackReply reply;
  Socket socket;
  if (socket.fd() < 0) {
    reply.failure = errnoText("socket");
    return reply;
  }
  // The limit holds for each blocking call, not for the exchange as a whole.
  const timeval timeout{kTimeoutSeconds, 0};
  ::setsockopt(socket.fd(), SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  ::setsockopt(socket.fd(), SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
  // Turns off Nagle's algorithm, which could hold back a small segment and add its delay to the
  // measured time.
  const int noDelay = 1;
  ::setsockopt(socket.fd(), IPPROTO_TCP, TCP_NODELAY, &noDelay, sizeof noDelay);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(socket.fd(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    reply.failure = errnoText("connect");
    return reply;
  }

  const std::string text = requestText(port, request);
  std::size_t sent = 0;
  while (sent < text.size()) {
    // send may take only part of the text, so the loop resumes at `sent`. MSG_NOSIGNAL turns a
    // closed peer into an EPIPE error instead of a SIGPIPE that would end the process.
    const ssize_t written = ::send(socket.fd(), text.data() + sent, text.size() - sent, MSG_NOSIGNAL);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) {
      reply.failure = errnoText("send");
      return reply;
    }
    sent += static_cast<std::size_t>(written);
  }

  // Read until the framing says the body is whole, or until the server
  // closes the connection as asked.
  std::string received;
  std::optional<Framing> framing;
  std::size_t bodyStart = 0;
  char buffer[16384];
  while (true) {
    const ssize_t count = ::recv(socket.fd(), buffer, sizeof buffer, 0);
    if (count < 0 && errno == EINTR) continue;
    if (count < 0) {
      reply.failure = errnoText("recv");
      return reply;
    }
    // A close is not yet a failure: it still passes through the framing check below, where it may
    // be what completes the body.
    const bool closed = count == 0;
    received.append(buffer, static_cast<std::size_t>(count));
    if (!framing) {
      // Searches everything received, so a blank line split across two reads is still found.
      const std::size_t headEnd = received.find("\r\n\r\n");
      if (headEnd != std::string::npos) {
        framing = parseHead(std::string_view(received).substr(0, headEnd));
        if (!framing) {
          reply.failure = "malformed response head";
          return reply;
        }
        bodyStart = headEnd + 4;
      }
    }
    if (framing) {
      // Taken afresh on each turn, since appending may move the buffer and leave an older view
      // dangling.
      const std::string_view raw = std::string_view(received).substr(bodyStart);
      if (framing->chunked) {
        if (auto body = dechunked(raw)) {
          reply.status = framing->status;
          reply.body = std::move(*body);
          return reply;
        }
      } else if (framing->contentLength ? raw.size() >= *framing->contentLength : closed) {
        reply.status = framing->status;
        // Cuts bytes beyond the declared length; without one, the whole remainder is the body.
        reply.body = std::string(raw.substr(0, framing->contentLength.value_or(raw.size())));
        return reply;
      }
    }
    if (closed) {
      reply.failure = "connection closed before the answer was whole";
      return reply;
    }
  }
}

// Takes the digits after the last colon. In a URL without a port that colon belongs to the scheme,
// and the "//" after it does not parse, giving 0.
int portOfUrl(const std::string& url) {
  const std::size_t colon = url.rfind(':');
  if (colon == std::string::npos) return 0;
  const auto port = parseSize(std::string_view(url).substr(colon + 1), 10);
  return port && *port < 65536 ? static_cast<int>(*port) : 0;
}

}  // namespace vessa::bench
