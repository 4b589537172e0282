#include "domain/discovery_antigravity/antigravity_session_discovery.h"

#include <algorithm>

#include "core/text/ascii_text.h"
#include "core/text/base64.h"
#include "core/text/regex.h"
#include "core/io/shell_quote.h"
#include "core/text/text_trim.h"
#include "core/text/utf8.h"
#include "domain/chat/antigravity/antigravity_transcript_parser.h"
#include "domain/chat/pasted_images.h"
#include "domain/discovery/agent_session_discovery.h"
#include "domain/discovery/discovery_output.h"
#include "domain/host_output/marker_output.h"

namespace vessa {
namespace {

constexpr std::int64_t kHeadBytes = 16384;
constexpr std::int64_t kTailBytes = 32000;

// One python3 for the whole listing: it stats first and reads a database
// and a transcript only for conversations new enough, each only up to its
// first match (the first grep match of the sh form). Like the find of the
// sh form it takes a transcript at any depth below brain, links not
// followed. No single quote may appear here: the program travels
// single-quoted.
constexpr std::string_view kLister = R"py(import base64,json,os,re,stat,sys,urllib.parse
o=json.loads(sys.argv[1])
root=os.environ.get("AGY_ROOT") or os.path.expanduser("~/.gemini/antigravity-cli")
proj=o["projectPath"]
nested=o.get("nestedPaths") or []
since=o.get("sinceEpochS")
uri=re.compile(rb"file:///[^\"\x00-\x1f\x7f]*")
req=re.compile(rb"<USER_REQUEST>[^<\n]*\n?")
printed=[]
out=printed.append
def name_of(e):
    return e.name
def transcripts(top):
    found=[]
    pending=[(top,None)]
    while pending:
        d,cid=pending.pop()
        try:
            entries=sorted(os.scandir(d),key=name_of)
        except OSError:
            continue
        inner=[]
        for e in entries:
            if e.is_dir(follow_symlinks=False):
                inner.append((e.path,cid or e.name))
            elif e.name=="transcript_full.jsonl" and d.endswith("/.system_generated/logs"):
                found.append((cid,e.path))
        pending.extend(reversed(inner))
    return found
def first_match(path,pattern,overlap,enough):
    try:
        fd=os.open(path,os.O_RDONLY)
    except OSError:
        return None
    try:
        held=b""
        while True:
            more=os.read(fd,65536)
            held+=more
            x=pattern.search(held)
            if not more or (x and (x.end()<len(held) or x.end()-x.start()>=enough)):
                return x.group(0) if x else None
            held=held[x.start():] if x else held[-overlap:]
    except OSError:
        return None
    finally:
        os.close(fd)
brain=os.path.join(root,"brain")
for cid,f in transcripts(brain):
    try:
        st=os.lstat(f)
    except OSError:
        continue
    if not stat.S_ISREG(st.st_mode):
        continue
    m=int(st.st_mtime)
    if since is not None and m<since:
        continue
    w=""
    x=first_match(os.path.join(root,"conversations",cid+".db"),uri,7,float("inf"))
    if x:
        w=urllib.parse.unquote(x[7:].decode("utf-8","replace"))
    if w!=proj or w in nested:
        continue
    p=(first_match(f,req,13,214) or b"")[14:][:200]
    out(("###ANTIGRAVITY_FILE:%d\t%d\t%s\t%s\t"%(m,st.st_size,cid,w)).encode("utf-8","surrogateescape")+base64.b64encode(p)+b"\t"+f.encode("utf-8","surrogateescape")+b"\n###ANTIGRAVITY_END\n")
out(b"###ANTIGRAVITY_LS_OK\n")
sys.stdout.buffer.write(b"".join(printed))
)py";

// The lister's listing without python3 in the common case: find names the
// transcripts and an awk spreads them over awk readers side by side, each
// taking its share in batches: one grep of a batch's databases for their
// first workspace URI, then, for the conversations of the project, a read
// of the transcript up to its first request. Percent escapes are decoded
// and the request Base64-encoded as the lister does. A batch is as many
// databases as one grep's command holds, so a large listing starts a few
// more greps, not a process per conversation. A path with a line feed is
// passed over (find's lines could not hold it).
constexpr std::string_view kConversationReader = R"awk(function unescaped(s,   out, i, c) {
  out = ""
  while ((i = index(s, "%")) > 0) {
    c = substr(s, i + 1, 2)
    # A NUL stays escaped: no path holds one.
    if (c ~ /^[0-9A-Fa-f][0-9A-Fa-f]$/ && c != "00") {
      out = out substr(s, 1, i - 1) sprintf("%c", hex[substr(c, 1, 1)] * 16 + hex[substr(c, 2, 1)])
      s = substr(s, i + 3)
    } else {
      out = out substr(s, 1, i)
      s = substr(s, i + 1)
    }
  }
  return out s
}
function encoded(s,   out, i, n, a, b, c) {
  out = ""
  n = length(s)
  for (i = 1; i <= n; i += 3) {
    a = code[substr(s, i, 1)]
    b = i + 1 <= n ? code[substr(s, i + 1, 1)] : 0
    c = i + 2 <= n ? code[substr(s, i + 2, 1)] : 0
    out = out substr(digits, int(a / 4) + 1, 1) substr(digits, (a % 4) * 16 + int(b / 16) + 1, 1)
    out = out (i + 1 <= n ? substr(digits, (b % 16) * 4 + int(c / 64) + 1, 1) : "=")
    out = out (i + 2 <= n ? substr(digits, c % 64 + 1, 1) : "=")
  }
  return out
}
# grep names each file before its matches, the files in the order given.
function workspaces(from, to,   line, j) {
  j = from
  while ((cmd | getline line) > 0) {
    while (j < to && index(line, database[j] ":") != 1) j++
    if (j == to) break
    if (!(database[j] in uri)) uri[database[j]] = substr(line, length(database[j]) + 2)
  }
  close(cmd)
}
function request(path,   line, at, text) {
  text = ""
  while ((getline line < path) > 0) {
    if ((at = index(line, "<USER_REQUEST>")) > 0) {
      text = substr(line, at + 14)
      if ((at = index(text, "<")) > 0) text = substr(text, 1, at - 1)
      break
    }
  }
  close(path)
  return substr(text, 1, 200)
}
function listed(from, to,   j, workspace) {
  workspaces(from, to)
  for (j = from; j < to; j++) {
    if (!(database[j] in uri)) continue
    workspace = unescaped(substr(uri[database[j]], 8))
    if (workspace != project || workspace in inside) continue
    printf "###ANTIGRAVITY_FILE:%s\t%s\t%s\t%s\t%s\t%s\n###ANTIGRAVITY_END\n", when[j], bytes[j], conversation[j], workspace, encoded(request(transcript[j])), transcript[j]
    fflush()
  }
}
BEGIN {
  digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/"
  for (i = 1; i < 256; i++) code[sprintf("%c", i)] = i
  for (i = 0; i < 16; i++) hex[substr("0123456789abcdef", i + 1, 1)] = hex[substr("0123456789ABCDEF", i + 1, 1)] = i
  brain = ENVIRON["agy_brain"]
  conversations = ENVIRON["agy_conversations"]
  project = ENVIRON["agy_project"]
  since = ENVIRON["agy_since"]
  count = split(ENVIRON["agy_nested"], nested, "\n")
  for (i = 1; i <= count; i++) if (nested[i] != "") inside[nested[i]] = 1
  grep = "exec grep -a -o -m 1 -E 'file:///[^\"[:cntrl:]]*' -- /dev/null"
  cmd = grep
  n = 0
  first = 0
}
{
  found($0)
  relative = rest
  if (since != "" && mtime + 0 < since + 0) next
  id = substr(relative, 1, index(relative, "/") - 1)
  database[n] = conversations id ".db"
  when[n] = mtime
  bytes[n] = size
  conversation[n] = id
  transcript[n++] = brain relative
  cmd = cmd " " quoted(conversations id ".db")
  # sh takes the command as one argument, which Linux holds to 128 KiB.
  if (length(cmd) > 100000) { listed(first, n); first = n; cmd = grep }
}
END { if (n > first) listed(first, n) }
)awk";

// find's lines spread over up to eight readers side by side, 64 lines to
// each in turn: a small listing has one reader and a large one no more than
// eight. `reader` only tells their commands apart. A reader does most of its
// work once its share is whole, at the end of its input; started in the
// background, each gets that end as soon as the spreader is done, rather
// than when awk has waited for the one before to finish.
constexpr std::string_view kSpread =
    R"awk({ print | ("exec 3<&0; awk -v reader=" int((NR - 1) / 64) % 8 " \"$agy_reader\" <&3 3<&- &") }
)awk";

std::string fastListing(std::string_view projectPath, const std::vector<std::string>& nestedPaths,
                        std::optional<std::int64_t> sinceEpochS) {
  std::string nested;
  for (const std::string& path : nestedPaths) nested += path + "\n";
  // Joined as os.path.join joins: no second slash after a root that ends in
  // one. The cat ends with the last reader, so the marker follows every section.
  return "case $root in */) agy_brain=${root}brain/; agy_conversations=${root}conversations/;; "
         "*) agy_brain=$root/brain/; agy_conversations=$root/conversations/;; esac; agy_project=" +
         shellQuote(projectPath) + " agy_nested=" + shellQuote(nested) + " agy_since=" +
         (sinceEpochS ? std::to_string(*sinceEpochS) : std::string()) +
         " agy_reader=" + shellQuote(std::string(awkFoundLineReaders()) + std::string(kConversationReader)) +
         "; export agy_brain agy_conversations agy_project agy_nested agy_since agy_reader; find -H \"${agy_brain%/}\" "
         "-type f -path '*/.system_generated/logs/transcript_full.jsonl' ! -path '*\n*' -printf '%T@ %s %P\\n' "
         "2>/dev/null | LC_ALL=C awk " + shellQuote(kSpread) + " | cat; " + printMarkerLine("###ANTIGRAVITY_LS_OK");
}

std::string shellListing(std::string_view projectPath, const std::vector<std::string>& nestedPaths,
                         std::optional<std::int64_t> sinceEpochS) {
  std::string nested;
  for (const std::string& path : nestedPaths) {
    if (!nested.empty()) nested += " && ";
    nested += "[ \"$w\" != " + shellQuote(path) + " ]";
  }
  if (!nested.empty()) nested += " || continue; ";
  const std::string since = sinceEpochS ? "[ \"$m\" -ge " + std::to_string(*sinceEpochS) + " ] || continue; " : "";
  return "find \"$root/brain\" -type f -path '*/.system_generated/logs/transcript_full.jsonl' 2>/dev/null | "
         "while IFS= read -r f; do id=${f#\"$root/brain/\"}; id=${id%%/*}; if stat -f %m \"$f\" >/dev/null 2>&1; "
         "then m=$(stat -f %m \"$f\"); s=$(stat -f %z \"$f\"); else m=$(stat -c %Y \"$f\"); s=$(stat -c %s \"$f\"); fi; " +
         since +
         "w=$(grep -a -o -E 'file:///[^\"[:cntrl:]]*' \"$root/conversations/$id.db\" 2>/dev/null | head -n 1); "
         "w=${w#file://}; [ \"$w\" = " + shellQuote(projectPath) + " ] || continue; " + nested +
         "p=$(grep -a -o '<USER_REQUEST>[^<]*' \"$f\" 2>/dev/null | head -n 1 | cut -c 15- | head -c 200 | base64 | "
         "tr -d '\\n'); printf '###ANTIGRAVITY_FILE:%s\\t%s\\t%s\\t%s\\t%s\\t%s\\n' \"$m\" \"$s\" \"$id\" \"$w\" \"$p\" "
         "\"$f\"; printf '###ANTIGRAVITY_END\\n'; done; " + printMarkerLine("###ANTIGRAVITY_LS_OK");
}

struct AntigravitySection {
  std::int64_t time = 0;
  std::int64_t size = 0;
  std::string id;
  std::vector<std::string_view> fields;
  std::string path;
  std::string_view body;
};

std::optional<AntigravitySection> antigravitySection(std::string_view section, std::size_t minFields,
                                                     std::size_t pathField) {
  const std::size_t lineEnd = section.find('\n');
  if (lineEnd == std::string_view::npos) return std::nullopt;
  AntigravitySection parsed;
  parsed.fields = splitText(section.substr(0, lineEnd), "\t");
  if (parsed.fields.size() < minFields) return std::nullopt;
  const std::string_view rest = section.substr(lineEnd + 1);
  std::size_t start = 0;
  std::optional<std::size_t> end;
  while (start < rest.size() && !end) {
    std::size_t next = 0;
    std::string_view line = lineAt(rest, start, &next);
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (line == "###ANTIGRAVITY_END") end = start;
    start = next;
  }
  if (!end) return std::nullopt;
  const auto time = parseDecimalInt64(trimWhiteSpace(parsed.fields[0]));
  const auto size = parseDecimalInt64(trimWhiteSpace(parsed.fields[1]));
  parsed.id = std::string(parsed.fields[2]);
  parsed.path = joinText({parsed.fields.begin() + static_cast<std::ptrdiff_t>(pathField), parsed.fields.end()}, "\t");
  if (parsed.path.ends_with('\r')) parsed.path.pop_back();
  if (!time || !size || parsed.id.empty() || parsed.path.empty()) return std::nullopt;
  parsed.time = *time;
  parsed.size = *size;
  parsed.body = rest.substr(0, *end);
  return parsed;
}

// The lister walks the conversations in name order; find walks them as
// their folders keep them.
std::vector<ListedFile> inWalkOrder(std::vector<ListedFile> files) {
  std::vector<std::pair<std::string, std::size_t>> keys;
  keys.reserve(files.size());
  for (std::size_t i = 0; i < files.size(); ++i) keys.emplace_back(walkOrderKey(files[i].path), i);
  if (std::is_sorted(keys.begin(), keys.end())) return files;
  std::sort(keys.begin(), keys.end());
  std::vector<ListedFile> sorted;
  sorted.reserve(files.size());
  for (const auto& [key, index] : keys) sorted.push_back(std::move(files[index]));
  return sorted;
}

}  // namespace

std::string antigravityListingCommand(std::string_view projectPath, const std::vector<std::string>& nestedPaths,
                                      std::optional<std::int64_t> sinceEpochS) {
  const Json options{{"projectPath", std::string(projectPath)},
                     {"nestedPaths", nestedPaths},
                     {"sinceEpochS", sinceEpochS ? Json(*sinceEpochS) : Json(nullptr)}};
  const std::string lister = pythonCommand(kLister) + " " + shellQuote(toJsonText(options));
  return "root=\"${AGY_ROOT:-$HOME/.gemini/antigravity-cli}\"; if command -v python3 >/dev/null 2>&1; then "
         "if find / -maxdepth 0 -printf '' -quit 2>/dev/null; then " +
         fastListing(projectPath, nestedPaths, sinceEpochS) + "; else " + lister + "; fi; else " +
         shellListing(projectPath, nestedPaths, sinceEpochS) + "; fi";
}

std::optional<std::vector<ListedFile>> parseAntigravityListing(std::string_view output) {
  if (!hasExactMarkerLine(output, "###ANTIGRAVITY_LS_OK")) return std::nullopt;
  std::vector<ListedFile> files;
  for (const std::string_view text : sectionsAfter(output, "###ANTIGRAVITY_FILE:")) {
    const auto section = antigravitySection(text, 6, 5);
    if (!section) continue;
    std::optional<std::string> title;
    const std::string_view preview = trimWhiteSpace(section->fields[4]);
    if (!preview.empty()) {
      if (const auto bytes = base64Decode(preview)) {
        std::string prompt = titleFromPrompt(decodeUtf8Lenient(*bytes));
        if (!prompt.empty()) title = std::move(prompt);
      }
    }
    files.push_back(ListedFile{.agent = AgentKind::antigravity,
                               .id = section->id,
                               .path = section->path,
                               .mtimeMs = section->time * 1000,
                               .size = section->size,
                               .title = std::move(title)});
  }
  return inWalkOrder(std::move(files));
}

std::string antigravityFetchSessionsCommand(const std::vector<ListedFile>& entries) {
  std::string script;
  for (const ListedFile& entry : entries) {
    if (entry.agent != AgentKind::antigravity) continue;
    const std::string path = shellQuote(entry.path);
    script += "printf \"###ANTIGRAVITY_FILE:%s\\t%s\\t%s\\t%s\\t%s\\n\" " + std::to_string(entry.mtimeMs / 1000) + " " +
              std::to_string(entry.size) + " " + shellQuote(entry.id) + " \"\" " + path + "; head -c " +
              std::to_string(kHeadBytes) + " " + path + " 2>/dev/null; echo; tail -c " + std::to_string(kTailBytes) +
              " " + path + " 2>/dev/null; echo; echo \"###ANTIGRAVITY_END\"; ";
  }
  return script + "echo \"###ANTIGRAVITY_FETCH_OK\"";
}

std::vector<AgentSessionRef> parseAntigravityFetchedSessions(std::string_view output, std::string_view projectPath) {
  std::vector<AgentSessionRef> refs;
  if (!hasExactMarkerLine(output, "###ANTIGRAVITY_FETCH_OK")) return refs;
  for (const std::string_view text : sectionsAfter(output, "###ANTIGRAVITY_FILE:")) {
    const auto section = antigravitySection(text, 5, 4);
    if (!section) continue;
    const ChatSessionData chat =
        parseAntigravitySessionSegment(section->body, section->size > kHeadBytes + kTailBytes,
                                       AntigravitySegmentOptions{.cwd = std::string(projectPath),
                                                                 .sessionId = section->id})
            .data;
    const ExchangeSignals signals = sessionExchangeSignals(chat);
    AgentSessionRef ref;
    ref.agent = AgentKind::antigravity;
    ref.id = section->id;
    ref.filePath = section->path;
    ref.title = chat.title;
    ref.updatedAt = Instant::fromSecondsSinceEpoch(section->time);
    setFetchedActivity(ref, deriveSessionActivity(chat), signals);
    ref.model = chat.model;
    refs.push_back(std::move(ref));
  }
  return refs;
}

std::optional<std::string> antigravityConversationIdFromTranscriptPath(std::string_view path) {
  static const Regex brain(R"(/brain/([^/]+)/)");
  const auto match = brain.match(path);
  if (!match) return std::nullopt;
  return std::string(*match->group(1));
}

}  // namespace vessa
