#include "domain/files/pinned_path_identity.h"

#include "core/io/shell_quote.h"
#include "core/text/ascii_text.h"
#include "domain/discovery/agent_session_discovery.h"

namespace vessa {
namespace {

// The values travel as environment assignments, so the script text itself
// is fixed and holds no value of the pin.
constexpr std::string_view kStatScript =
    "p=${VC_PATH:?}\n"
    "if stat -f \"%d %i\" . >/dev/null 2>&1; then\n"
    "stat -f \"%d %i\" \"$p\" 2>/dev/null\n"
    "else\n"
    "stat -c \"%d %i\" \"$p\" 2>/dev/null\n"
    "fi\n";

constexpr std::string_view kFindScript =
    "root=${VC_ROOT:?}\n"
    "if stat -f \"%d\" . >/dev/null 2>&1; then\n"
    "root_dev=$(stat -f \"%d\" \"$root\" 2>/dev/null) || exit 0\n"
    "else\n"
    "root_dev=$(stat -c \"%d\" \"$root\" 2>/dev/null) || exit 0\n"
    "fi\n"
    "[ \"$root_dev\" = \"$VC_DEV\" ] || exit 0\n"
    "find \"$root\" -xdev -maxdepth 8 -inum \"$VC_INO\" -print 2>/dev/null | head -n 1\n";

}  // namespace

std::string pinnedPathStatCommand(std::string_view path) {
  return "VC_PATH=" + shellPathExpr(path) + " sh -c " + shellQuote(kStatScript);
}

std::string pinnedPathFindCommand(std::string_view root, std::int64_t device, std::int64_t inode) {
  return "VC_ROOT=" + shellPathExpr(root) + " VC_DEV=" + std::to_string(device) + " VC_INO=" +
         std::to_string(inode) + " sh -c " + shellQuote(kFindScript);
}

std::optional<PinnedPathIdentity> parsePinnedPathIdentity(std::string_view output) {
  const auto fields = splitAsciiSpace(output);
  if (fields.size() != 2) return std::nullopt;
  const auto device = parseDecimalInt64(fields[0]);
  const auto inode = parseDecimalInt64(fields[1]);
  if (!device || !inode || *device < 1 || *inode < 1) return std::nullopt;
  return PinnedPathIdentity{*device, *inode};
}

std::optional<std::string> parsePinnedPathFound(std::string_view output) {
  // Only the line feed goes: a name may end in blanks of its own.
  const auto end = output.find('\n');
  const std::string_view line = output.substr(0, end);
  if (trimAsciiSpace(line).empty()) return std::nullopt;
  return std::string(line);
}

}  // namespace vessa
