#pragma once

// What every discovery script builder and output parser shares: quoting
// values into sh scripts, home-relative paths, bounded greps and marker
// lines, besides the lenient reads of any host output.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/text/json.h"
#include "domain/agent_cli/agent_cli_profile.h"
#include "domain/host_output/lenient_reads.h"

namespace vessa {

// Plain words (letters, digits, "_-./:=@") as they are, anything else
// single-quoted: for command lines a person reads or types.
std::string shellQuoteMinimal(std::string_view text);
// "~" and "~/..." as a double-quoted $HOME the shell expands, followed by
// the quoted rest; any other path quoted whole.
std::string shellPathExpr(std::string_view path);
// A path kept with a literal leading "$HOME" expands it; any other is quoted.
std::string expandableShellPath(std::string_view path);
// 'a','b''c' for an SQL IN list; empty for no ids.
std::string sqlQuoteIds(const std::vector<std::string>& ids);
// The roots of a CLI kind as words of a `for root in` loop.
std::string configRootWords(AgentCliKind kind, const std::vector<AgentCliProfile>& profiles);
std::string defaultConfigRoot(AgentCliKind kind);

inline constexpr std::int64_t kBoundedReadWindowBytes = 4194304;
inline constexpr std::int64_t kWholeFileReadLimitBytes = 33554432;
// At most the last 32 lines matching `extendedRegex`, reading only the last
// 4 MiB of a file over 32 MiB.
std::string boundedExchangeGrep(std::string_view pathExpr, std::string_view extendedRegex,
                                std::optional<std::int64_t> knownSize = std::nullopt);

// Python 3 functions for scripts that read many files in one run:
// `tail_bytes(path, count)`, and `bounded_grep(path, pattern)` that prints
// what boundedExchangeGrep prints (needs WHOLE_LIMIT and WINDOW set to
// kWholeFileReadLimitBytes and kBoundedReadWindowBytes).
std::string_view pythonFileReaders();
// `body` after the imports (os, re, sys), the two limits and the readers.
std::string pythonProgram(std::string_view body);
// The command that runs `program` with python3, arguments to follow. The
// readers need the standard library only: site's start-up is skipped, and,
// isolated, no module in the current folder or on PYTHONPATH can stand in
// for one of the library's.
std::string pythonCommand(std::string_view program);

// awk functions for readers that take find's lines: `quoted(s)`, s as one
// sh word, and `found(line)`, which sets `mtime` (whole seconds), `size`
// and `rest` from a line "<%T@> <%s> <rest>".
std::string_view awkFoundLineReaders();

// The first value of a "###NAME:value" line, untrimmed; none without one.
std::optional<std::string_view> markerValue(std::string_view output, std::string_view name);
// A line holding exactly `marker`, optionally followed by one carriage return.
bool hasExactMarkerLine(std::string_view output, std::string_view marker);

}  // namespace vessa
