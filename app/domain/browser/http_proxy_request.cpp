/*
 * Turns the raw head of a proxied browser request into a destination and the head to send on.
 * findHeadEnd tells where a head stops in the received bytes; parseHttpProxyRequest then splits it
 * into lines and either reads a CONNECT authority or rewrites the request line and filters the
 * headers. proxyAuthorizationOf must be given the head as received, since the rewritten one no
 * longer holds that line. The helpers pass views into the caller's buffer around, while the
 * results own their strings.
 */
#include "domain/browser/http_proxy_request.h"

#include <cstdint>
#include <vector>

#include "domain/browser/web_uri.h"

namespace vessa {
namespace {

// White space as a Latin-1 decoded text trims it: ASCII blanks, NEL and
// the no-break space.
bool isTrimmed(char c) {
  // Plain char may be signed, and 0x85 and 0xa0 would then be negative and match nothing.
  const auto byte = static_cast<unsigned char>(c);
  return byte == ' ' || (byte >= 0x09 && byte <= 0x0d) || byte == 0x85 || byte == 0xa0;
}

std::string_view trim(std::string_view text) {
  while (!text.empty() && isTrimmed(text.front())) text.remove_prefix(1);
  while (!text.empty() && isTrimmed(text.back())) text.remove_suffix(1);
  return text;
}

// Names are only compared with ASCII words, so ASCII folding decides alike.
std::string lowerAscii(std::string_view text) {
  std::string lowered(text);
  for (auto& c : lowered) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return lowered;
}

// The method is sent upstream, so it is upper-cased as Latin-1 text would
// be; none when a letter's capital lies outside Latin-1 (it could not be
// sent).
std::optional<std::string> upperLatin1(std::string_view text) {
  std::string upper(text);
  for (auto& c : upper) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 'a' && byte <= 'z') {
      c = static_cast<char>(byte - 0x20);
    } else if (byte >= 0xe0 && byte <= 0xfe && byte != 0xf7) {
      // Latin-1 small letters lie 0x20 above their capitals, so 0xe9 gives 0xc9. The excluded 0xf7
      // is the division sign, which has no capital.
      c = static_cast<char>(byte - 0x20);
    } else if (byte == 0xb5 || byte == 0xff) {
      return std::nullopt;
    }
  }
  return upper;
}

// An integer as a lenient integer reader takes it: blanks around it, an
// optional sign, decimal digits or "0x" and hexadecimal digits.
std::optional<std::int64_t> parseInteger(std::string_view text) {
  text = trim(text);
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  int base = 10;
  // The prefix counts only with something after it: a lone "0x" stays decimal and is refused at
  // the "x".
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    base = 16;
    text.remove_prefix(2);
  }
  if (text.empty()) return std::nullopt;
  std::int64_t value = 0;
  for (const char c : text) {
    int digit = -1;
    if (c >= '0' && c <= '9') digit = c - '0';
    if (base == 16 && c >= 'a' && c <= 'f') digit = c - 'a' + 10;
    if (base == 16 && c >= 'A' && c <= 'F') digit = c - 'A' + 10;
    if (digit < 0) return std::nullopt;
    // Tested before multiplying, so the signed value cannot overflow; a number too large gives
    // none instead of wrapping.
    if (value > (INT64_MAX - digit) / base) return std::nullopt;
    value = value * base + digit;
  }
  return negative ? -value : value;
}

std::vector<std::string_view> splitLines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (true) {
    const auto lf = text.find('\n');
    if (lf == std::string_view::npos) {
      // The rest after the last LF is a line too, even when empty, so the result has at least one
      // element. A CR is dropped only in front of an LF.
      lines.push_back(text);
      return lines;
    }
    auto line = text.substr(0, lf);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    text.remove_prefix(lf + 1);
  }
}

std::vector<std::string_view> splitAtSpaces(std::string_view text) {
  std::vector<std::string_view> parts;
  while (true) {
    const auto space = text.find(' ');
    if (space == std::string_view::npos) {
      parts.push_back(text);
      return parts;
    }
    // Two spaces in a row give an empty part between them, so a doubled space after the method
    // leaves an empty target, which is refused.
    parts.push_back(text.substr(0, space));
    text.remove_prefix(space + 1);
  }
}

// The header lines: after the request line, up to the first empty one.
std::vector<std::string_view> headerLines(const std::vector<std::string_view>& lines) {
  std::vector<std::string_view> headers;
  for (std::size_t i = 1; i < lines.size() && !lines[i].empty(); ++i) headers.push_back(lines[i]);
  return headers;
}

// Lower-cased and trimmed text before the first colon; empty when the colon
// is missing or first.
std::string headerName(std::string_view line) {
  const auto colon = line.find(':');
  if (colon == std::string_view::npos || colon == 0) return {};
  return lowerAscii(trim(line.substr(0, colon)));
}

// Meant for lines whose headerName is not empty, which proves there is a colon. Without one, npos
// + 1 wraps to 0 and the whole line would come back.
std::string_view headerValue(std::string_view line) { return trim(line.substr(line.find(':') + 1)); }

// Reads the authority of a CONNECT: "[::1]:8443" gives host "::1" and port 8443, and "example.org"
// alone gets port 443. A colon with no number after it is refused rather than given the default.
std::optional<HttpProxyRequest> parseConnectTarget(std::string_view target) {
  std::string host;
  std::int64_t port = 443;
  if (target.starts_with('[')) {
    const auto close = target.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    host = target.substr(1, close - 1);
    const auto rest = target.substr(close + 1);
    if (rest.starts_with(':')) {
      const auto parsed = parseInteger(rest.substr(1));
      if (!parsed) return std::nullopt;
      port = *parsed;
    }
  } else {
    const auto colon = target.rfind(':');
    if (colon != std::string_view::npos && colon >= 1) {
      const auto parsed = parseInteger(target.substr(colon + 1));
      if (!parsed) return std::nullopt;
      host = target.substr(0, colon);
      port = *parsed;
    } else {
      host = target;
    }
  }
  // The range is checked on the 64-bit value before the cast to int, so 4294967739 is refused
  // instead of wrapping to 443.
  if (host.empty() || port <= 0 || port >= 65536) return std::nullopt;
  return HttpProxyRequest{std::move(host), static_cast<int>(port), true, {}};
}

}  // namespace

long findHeadEnd(std::string_view bytes) {
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] == '\n' && i + 1 < bytes.size() && bytes[i + 1] == '\n') return static_cast<long>(i + 2);
    // Near the end of the buffer substr returns fewer than four bytes and the comparison fails, so
    // a half-received ending counts as not ended. For "GET / HTTP/1.1" and its blank line, the CR
    // is at 14 and the result is 18.
    if (bytes[i] == '\r' && bytes.substr(i, 4) == "\r\n\r\n") return static_cast<long>(i + 4);
  }
  return -1;
}

std::optional<HttpProxyRequest> parseHttpProxyRequest(std::string_view head) {
  const auto lines = splitLines(head);
  if (lines.empty()) return std::nullopt;
  const auto parts = splitAtSpaces(lines.front());
  if (parts.size() < 3) return std::nullopt;
  const auto method = upperLatin1(parts[0]);
  if (!method) return std::nullopt;
  const auto target = parts[1];
  std::string version(parts[2]);
  // Anything after the second space belongs to the version, so the pieces are joined again with
  // the spaces the split removed.
  for (std::size_t i = 3; i < parts.size(); ++i) {
    version += ' ';
    version += parts[i];
  }
  if (*method == "CONNECT") return parseConnectTarget(target);

  const auto uri = parseWebUri(target);
  if (!uri || uri->scheme.empty() || uri->host.empty()) return std::nullopt;
  const auto scheme = lowerAscii(uri->scheme);
  if (scheme != "http" && scheme != "https") return std::nullopt;
  const int port = uri->port >= 0 ? uri->port : (scheme == "https" ? 443 : 80);

  const auto headers = headerLines(lines);
  // Needs a pass of its own, because a Connection line may come before the Upgrade line that
  // decides what happens to it.
  bool upgrade = false;
  for (const auto line : headers) {
    if (headerName(line) == "upgrade" && !headerValue(line).empty()) upgrade = true;
  }
  std::string rewritten = *method + " " + uri->originForm() + " " + version + "\r\n";
  bool sawConnection = false;
  for (const auto line : headers) {
    const auto name = headerName(line);
    // The two proxy headers are meant for this hop, and the credentials in particular must not
    // reach the origin. Lines without a usable name are dropped with them.
    if (name.empty() || name == "proxy-connection" || name == "proxy-authorization") continue;
    if (name == "connection") {
      sawConnection = true;
      // Only this one head is rewritten, so the origin is asked to close after its answer. An
      // upgrade such as a WebSocket handshake needs its own Connection line and keeps it.
      if (!upgrade) {
        rewritten += "Connection: close\r\n";
        continue;
      }
    }
    rewritten += line;
    rewritten += "\r\n";
  }
  if (!sawConnection && !upgrade) rewritten += "Connection: close\r\n";
  rewritten += "\r\n";
  return HttpProxyRequest{uri->host, port, false, std::move(rewritten)};
}

std::optional<std::string> proxyAuthorizationOf(std::string_view head) {
  for (const auto line : headerLines(splitLines(head))) {
    if (headerName(line) == "proxy-authorization") return std::string(headerValue(line));
  }
  return std::nullopt;
}

}  // namespace vessa
