#include "domain/discovery/agent_session_discovery.h"

#include "core/text/regex.h"
#include "core/io/shell_quote.h"
#include "domain/agent_cli/profile_root_inference.h"

namespace vessa {

std::string shellQuoteMinimal(std::string_view text) {
  static const Regex plain(R"(^[A-Za-z0-9_\-./:=@]+$)");
  if (!text.empty() && plain.test(text)) return std::string(text);
  return shellQuote(text);
}

std::string shellPathExpr(std::string_view path) {
  if (path == "~") return "\"$HOME\"";
  if (path.starts_with("~/")) return "\"$HOME\"" + shellQuote(path.substr(1));
  return shellQuote(path);
}

std::string expandableShellPath(std::string_view path) {
  constexpr std::string_view kHome = "$HOME";
  if (path.starts_with(kHome)) return "\"$HOME\"" + shellQuote(path.substr(kHome.size()));
  return shellQuote(path);
}

std::string sqlQuoteIds(const std::vector<std::string>& ids) {
  std::string list;
  for (const std::string& id : ids) {
    if (!list.empty()) list += ',';
    list += '\'';
    for (const char c : id) {
      if (c == '\'') list += '\'';
      list += c;
    }
    list += '\'';
  }
  return list;
}

std::string defaultConfigRoot(AgentCliKind kind) {
  switch (kind) {
    case AgentCliKind::claude: return "~/.claude";
    case AgentCliKind::codex: return "~/.codex";
    case AgentCliKind::pi: return "~/.pi/agent";
    case AgentCliKind::omp: return "~/.omp/agent";
  }
  return "~/.claude";
}

std::string configRootWords(AgentCliKind kind, const std::vector<AgentCliProfile>& profiles) {
  std::string words;
  for (const std::string& root : agentConfigRootsForDiscovery(kind, profiles, defaultConfigRoot(kind))) {
    if (!words.empty()) words += ' ';
    words += shellPathExpr(root);
  }
  return words;
}

std::string boundedExchangeGrep(std::string_view pathExpr, std::string_view extendedRegex,
                                std::optional<std::int64_t> knownSize) {
  const std::string path(pathExpr);
  const std::string window = std::to_string(kBoundedReadWindowBytes);
  std::string read;
  if (!knownSize) {
    read = "{ n=$(wc -c < " + path + " 2>/dev/null || echo 0); if [ \"$n\" -gt " +
           std::to_string(kWholeFileReadLimitBytes) + " ]; then tail -c " + window + " " + path +
           " 2>/dev/null; else cat " + path + " 2>/dev/null; fi; }";
  } else if (*knownSize <= kWholeFileReadLimitBytes) {
    read = "cat " + path + " 2>/dev/null";
  } else {
    read = "tail -c " + window + " " + path + " 2>/dev/null";
  }
  return read + " | grep -E " + shellQuote(extendedRegex) + " | tail -32";
}

std::string_view pythonFileReaders() {
  return R"PY(
def tail_bytes(path, count):
    try:
        with open(path, "rb") as f:
            size = f.seek(0, 2)
            f.seek(max(0, size - count))
            return f.read()
    except OSError:
        return b""

def matching_lines(body, pattern):
    lines = body.split(b"\n")
    if lines and not lines[-1]:
        lines.pop()
    return b"".join(line + b"\n" for line in [line for line in lines if pattern.search(line)][-32:])

def bounded_grep(path, pattern):
    try:
        size = os.path.getsize(path)
    except OSError:
        return b""
    return matching_lines(tail_bytes(path, WINDOW if size > WHOLE_LIMIT else size), pattern)

# tail_bytes and, with a pattern, bounded_grep of one file from a single read.
def tail_and_grep(path, count, pattern):
    try:
        with open(path, "rb") as f:
            size = f.seek(0, 2)
            window = count if pattern is None else max(count, WINDOW if size > WHOLE_LIMIT else size)
            f.seek(max(0, size - window))
            body = f.read()
    except OSError:
        return b"", b""
    return body[len(body) - min(count, len(body)):], b"" if pattern is None else matching_lines(body, pattern)
)PY";
}

std::string pythonProgram(std::string_view body) {
  return "import os, re, sys\nWHOLE_LIMIT = " + std::to_string(kWholeFileReadLimitBytes) +
         "\nWINDOW = " + std::to_string(kBoundedReadWindowBytes) + "\n" + std::string(pythonFileReaders()) +
         std::string(body);
}

std::string_view awkFoundLineReaders() {
  return R"awk(function quoted(s) { gsub(/'/, "'\"'\"'", s); return "'" s "'" }
function found(line,   i) {
  i = index(line, " ")
  mtime = substr(line, 1, i - 1)
  line = substr(line, i + 1)
  i = index(line, " ")
  size = substr(line, 1, i - 1)
  rest = substr(line, i + 1)
  i = index(mtime, ".")
  if (i) mtime = substr(mtime, 1, i - 1)
}
)awk";
}

std::string pythonCommand(std::string_view program) { return "python3 -I -S -c " + shellQuote(program); }

std::optional<std::string_view> markerValue(std::string_view output, std::string_view name) {
  const std::string marker = "###" + std::string(name) + ":";
  std::size_t at = 0;
  while ((at = output.find(marker, at)) != std::string_view::npos) {
    if (at == 0 || output[at - 1] == '\n') {
      const std::size_t start = at + marker.size();
      const std::size_t end = output.find('\n', start);
      return output.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    }
    at += marker.size();
  }
  return std::nullopt;
}

bool hasExactMarkerLine(std::string_view output, std::string_view marker) {
  std::size_t start = 0;
  while (start <= output.size()) {
    std::size_t end = output.find('\n', start);
    if (end == std::string_view::npos) end = output.size();
    std::string_view line = output.substr(start, end - start);
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (line == marker) return true;
    start = end + 1;
  }
  return false;
}

}  // namespace vessa
