#include "domain/virtual_display/host_screen_access.h"

#include "core/errors.h"
#include "core/shell_quote.h"
#include "core/text_trim.h"
#include "core/uuid.h"
#include "domain/host_sessions/marker_output.h"

namespace vessa {
namespace {

constexpr std::string_view kGrantDone = "###VC_GRANT_DONE";
constexpr std::string_view kGrantHeader = "### GRANT ";

// The token arrives as the first line of standard input.
constexpr std::string_view kReadToken =
    "IFS= read -r t || exit 1; d=\"$HOME/.vessalink/run/broker-grants\"; ";

std::string checkedToken(std::string_view token) {
  if (!isValidSessionToken(token)) throw ArgumentError("token");
  return std::string(token) + "\n";
}

}  // namespace

std::string generateSessionToken() { return uuidV4(); }

bool isValidSessionToken(std::string_view text) {
  if (text.size() != 36) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    const bool hyphen = i == 8 || i == 13 || i == 18 || i == 23;
    if (hyphen ? c != '-' : !((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

HostCommandWithInput buildGrantWriteCommand(std::string_view token, std::string_view content) {
  auto input = checkedToken(token);
  return {std::string(kReadToken) + "umask 077; mkdir -p \"$d\" && chmod 700 \"$d\" && printf %s " +
              shellQuote(content) + " > \"$d/$t\" && chmod 600 \"$d/$t\" && " + printMarkerLine(kGrantDone),
          std::move(input)};
}

HostCommandWithInput buildGrantRemoveCommand(std::string_view token) {
  auto input = checkedToken(token);
  return {std::string(kReadToken) + "rm -f \"$d/$t\" && " + printMarkerLine(kGrantDone), std::move(input)};
}

bool grantCommandSucceeded(std::string_view output) { return hasMarkerLine(output, kGrantDone); }

std::string buildGrantListingCommand() {
  return "d=\"$HOME/.vessalink/run/broker-grants\"; [ -d \"$d\" ] || exit 0; for f in \"$d\"/*; do "
         "[ -f \"$f\" ] || continue; printf '%s%s\\n' '" +
         std::string(kGrantHeader) + "' \"${f##*/}\"; cat \"$f\"; printf '\\n'; done";
}

std::map<std::string, Json> parseGrantListing(std::string_view output) {
  std::map<std::string, Json> grants;
  const auto lines = splitText(output, "\n");
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (!lines[i].starts_with(kGrantHeader)) continue;
    const auto token = trimWhiteSpace(lines[i].substr(kGrantHeader.size()));
    if (!isValidSessionToken(token) || i + 1 >= lines.size()) continue;
    const auto content = lines[++i];
    try {
      auto grant = parseJson(content);
      if (grant.is_object()) grants[std::string(token)] = std::move(grant);
    } catch (const FormatError&) {
      // A grant the broker could not read either; it is not moved.
    }
  }
  return grants;
}

}  // namespace vessa
