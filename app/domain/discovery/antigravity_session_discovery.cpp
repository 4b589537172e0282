#include "domain/discovery/antigravity_session_discovery.h"

#include "core/ascii_text.h"
#include "core/base64.h"
#include "core/regex.h"
#include "core/shell_quote.h"
#include "core/text_trim.h"
#include "core/utf8.h"
#include "domain/chat/antigravity/antigravity_transcript_parser.h"
#include "domain/chat/pasted_images.h"
#include "domain/discovery/agent_session_discovery.h"
#include "domain/discovery/discovery_output.h"
#include "domain/host_sessions/marker_output.h"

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

}  // namespace

std::string antigravityListingCommand(std::string_view projectPath, const std::vector<std::string>& nestedPaths,
                                      std::optional<std::int64_t> sinceEpochS) {
  const Json options{{"projectPath", std::string(projectPath)},
                     {"nestedPaths", nestedPaths},
                     {"sinceEpochS", sinceEpochS ? Json(*sinceEpochS) : Json(nullptr)}};
  return "root=\"${AGY_ROOT:-$HOME/.gemini/antigravity-cli}\"; if command -v python3 >/dev/null 2>&1; then "
         "python3 -c " + shellQuote(kLister) + " " + shellQuote(toJsonText(options)) + "; else " +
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
  return files;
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
