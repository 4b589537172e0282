#include "domain/discovery/pi_session_discovery.h"

#include <set>

#include "core/ascii_text.h"
#include "core/errors.h"
#include "core/regex.h"
#include "core/shell_quote.h"
#include "core/text_trim.h"
#include "domain/chat/path_scope.h"
#include "domain/chat/pi/pi_session_parser.h"
#include "domain/discovery/agent_session_discovery.h"
#include "domain/discovery/discovery_output.h"
#include "domain/discovery/exchange_line_classifier.h"
#include "domain/discovery/profile_root_inference.h"
#include "domain/host_sessions/marker_output.h"

namespace vessa {
namespace {

constexpr std::int64_t kTailBytes = 32000;

// Reads only the first one or two lines of each file, with as few system
// calls as a file allows, and judges each cwd once. Directories it may not
// list are passed over (os.walk's default), so one unreadable folder does
// not cost the whole listing. The output is printed at the end in one
// write: a run that fails part way prints no final marker either way. No
// single quote may appear here: the program travels single-quoted.
constexpr std::string_view kScanner = R"py(import json,os,sys
o=json.loads(sys.argv[1])
proj=o.get("projectPath") or None
exc=o.get("excludedPaths") or []
since=o.get("sinceEpochS")
done=set()
verdicts={}
printed=[]
out=printed.append
compact=json.JSONEncoder(separators=(",",":")).encode
def within(p,r):
    try:
        rp=os.path.realpath(p)
        rr=os.path.realpath(r)
        try:
            if os.path.commonpath([rp,rr])==rr:
                return True
        except ValueError:
            return False
        root=os.stat(rr)
        d=rp
        while True:
            try:
                s=os.stat(d)
                if s.st_dev==root.st_dev and s.st_ino==root.st_ino:
                    return True
            except OSError:
                pass
            n=os.path.dirname(d)
            if n==d:
                return False
            d=n
    except OSError:
        return False
def owns(cwd):
    if cwd not in verdicts:
        verdicts[cwd]=within(cwd,proj) and not any(within(cwd,e) for e in exc)
    return verdicts[cwd]
def line(fd,held,at):
    end=held.find(b"\n",at)
    while end<0:
        more=os.read(fd,65536)
        if not more:
            return held,held[at:],len(held)
        held+=more
        end=held.find(b"\n",at)
    return held,held[at:end+1],end+1
def handle(path,flavor,root):
    if path in done:
        return
    done.add(path)
    try:
        if since is not None:
            st=os.stat(path)
            if int(st.st_mtime)<since:
                return
        fd=os.open(path,os.O_RDONLY)
        try:
            if since is None:
                st=os.fstat(fd)
            held,first,at=line(fd,os.read(fd,4096),0)
            a=json.loads(first.decode("utf-8"))
            if not isinstance(a,dict):
                return
            title=None
            h=a
            if a.get("type")=="title":
                title=a
                held,second,at=line(fd,held,at)
                h=json.loads(second.decode("utf-8"))
        finally:
            os.close(fd)
    except (FileNotFoundError,ValueError,UnicodeDecodeError):
        return
    if not isinstance(h,dict) or h.get("type")!="session" or not isinstance(h.get("id"),str) or not isinstance(h.get("cwd"),str):
        return
    if proj and not owns(h["cwd"]):
        return
    fl=flavor or ("omp" if title is not None or os.path.isfile(os.path.join(root,"agent.db")) else "pi")
    r={k:h[k] for k in ("type","version","id","cwd","timestamp","title") if k in h}
    r["_vessalinkConfigRoot"]=root
    if proj:
        r["_vessalinkProject"]=proj
        r["_vessalinkExcluded"]=exc
    out("###PI_FILE:%s\t%d\t%d\t%s\n"%(fl,int(st.st_mtime),st.st_size,path))
    if title is not None:
        out(compact(title)+"\n")
    out(compact(r)+"\n###PI_END\n")
def scan(d,flavor,root):
    if not os.path.isdir(d):
        return
    visited=set()
    plain=os.path.abspath(d)==d
    for cur,dirs,files in os.walk(d,followlinks=True):
        rp=os.path.realpath(cur)
        if rp in visited:
            dirs[:]=[]
            continue
        visited.add(rp)
        prefix=os.path.join(cur,"")
        for n in sorted(files):
            if n.endswith(".jsonl"):
                handle(prefix+n if plain else os.path.abspath(prefix+n),flavor,root)
def absolute(p):
    return os.path.abspath(os.path.expanduser(p))
roots=[(r["path"],r.get("flavor")) for r in o["roots"]]
profiles=os.path.expanduser("~/.omp/profiles")
if os.path.isdir(profiles):
    for n in sorted(os.listdir(profiles)):
        roots.append((os.path.join(profiles,n,"agent"),"omp"))
env=os.environ.get("PI_CODING_AGENT_DIR")
if env and not any(os.path.expanduser(p)==env for p,_ in roots):
    roots.append((env,None))
for p,fl in roots:
    scan(os.path.join(absolute(p),"sessions"),fl,absolute(p))
for p,fl in roots:
    if fl=="pi":
        continue
    t=os.path.join(absolute(p),"terminal-sessions")
    if not os.path.isdir(t):
        continue
    for n in sorted(os.listdir(t)):
        try:
            with open(os.path.join(t,n),"rb") as f:
                f.readline()
                s=f.readline().decode("utf-8").strip()
        except (FileNotFoundError,IsADirectoryError,UnicodeDecodeError):
            continue
        if s.startswith("/") and s.endswith(".jsonl"):
            handle(os.path.abspath(s),"omp",absolute(p))
sd=os.environ.get("PI_CODING_AGENT_SESSION_DIR")
if sd:
    scan(os.path.expanduser(sd),"pi",absolute(os.environ.get("PI_CODING_AGENT_DIR") or "~/.pi/agent"))
out("###PI_LS_OK\n")
sys.stdout.write("".join(printed))
)py";

Json optionsJson(const std::vector<std::string>& excludedPaths, const std::vector<AgentCliProfile>& profiles,
                 std::string_view projectPath, std::optional<std::int64_t> sinceEpochS) {
  Json roots = Json::array();
  for (const auto& [kind, flavor] : {std::pair{AgentCliKind::pi, "pi"}, std::pair{AgentCliKind::omp, "omp"}}) {
    for (const std::string& root : agentConfigRootsForDiscovery(kind, profiles, defaultConfigRoot(kind))) {
      roots.push_back(Json{{"path", root}, {"flavor", flavor}});
    }
  }
  Json options{{"projectPath", std::string(projectPath)},
               {"excludedPaths", excludedPaths},
               {"sinceEpochS", sinceEpochS ? Json(*sinceEpochS) : Json(nullptr)},
               {"roots", std::move(roots)}};
  return options;
}

std::string shellFallback(const std::vector<AgentCliProfile>& profiles, std::optional<std::int64_t> sinceEpochS) {
  const std::string since = sinceEpochS ? "[ \"$m\" -ge " + std::to_string(*sinceEpochS) + " ] || continue; " : "";
  return "pi_scan() { [ -d \"$1/sessions\" ] || return 0; fl=$2; find \"$1/sessions\" -type f -name '*.jsonl' "
         "2>/dev/null | while IFS= read -r f; do m=$(stat -c %Y \"$f\" 2>/dev/null || stat -f %m \"$f\" 2>/dev/null) "
         "|| continue; [ -n \"$m\" ] || continue; " + since +
         "s=$(wc -c < \"$f\" 2>/dev/null | tr -d ' '); printf '###PI_FILE:%s\\t%s\\t%s\\t%s\\n' \"$fl\" \"$m\" \"$s\" "
         "\"$f\"; " + piHeaderCommand("\"$f\"") + "; printf '\\n###PI_END\\n'; done; }; for root in " +
         configRootWords(AgentCliKind::pi, profiles) + "; do pi_scan \"$root\" pi; done; for root in " +
         configRootWords(AgentCliKind::omp, profiles) +
         " \"$HOME/.omp/profiles\"/*/agent; do pi_scan \"$root\" omp; done; if [ -n \"${PI_CODING_AGENT_DIR:-}\" ]; "
         "then if [ -e \"$PI_CODING_AGENT_DIR/agent.db\" ]; then pi_scan \"$PI_CODING_AGENT_DIR\" omp; else pi_scan "
         "\"$PI_CODING_AGENT_DIR\" pi; fi; fi; " + printMarkerLine("###PI_LS_OK");
}

std::optional<PiFlavor> flavorByName(std::string_view name) {
  if (name == "pi") return PiFlavor::pi;
  if (name == "omp") return PiFlavor::omp;
  return std::nullopt;
}

struct PiSection {
  PiFlavor flavor = PiFlavor::pi;
  std::int64_t time = 0;
  std::optional<std::int64_t> timeField;
  std::int64_t size = -1;
  std::string path;
  std::string_view body;
};

// The opening line's fields and the body up to the end line.
std::optional<PiSection> piSection(std::string_view section) {
  const std::size_t lineEnd = section.find('\n');
  if (lineEnd == std::string_view::npos) return std::nullopt;
  const auto fields = splitText(section.substr(0, lineEnd), "\t");
  if (fields.size() < 4) return std::nullopt;
  const auto flavor = flavorByName(trimWhiteSpace(fields[0]));
  std::string path(trimWhiteSpace(joinText({fields.begin() + 3, fields.end()}, "\t")));
  if (!flavor || path.empty()) return std::nullopt;
  const std::string_view rest = section.substr(lineEnd + 1);
  std::size_t end = std::string_view::npos;
  std::size_t start = 0;
  while (start < rest.size()) {
    std::size_t next = 0;
    std::string_view line = lineAt(rest, start, &next);
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (line == "###PI_END") {
      end = start;
      break;
    }
    start = next;
  }
  if (end == std::string_view::npos) return std::nullopt;
  PiSection parsed{.flavor = *flavor,
                   .timeField = parseDecimalInt64(trimWhiteSpace(fields[1])),
                   .size = parseDecimalInt64(trimWhiteSpace(fields[2])).value_or(-1),
                   .path = std::move(path),
                   .body = rest.substr(0, end)};
  parsed.time = parsed.timeField.value_or(0);
  return parsed;
}

bool ownedByProject(const Json& session, std::string_view cwd, std::string_view projectPath,
                    const std::vector<std::string>& excludedPaths) {
  const Json* judgedProject = jsonMember(session, "_vessalinkProject");
  const Json* judgedExcluded = jsonMember(session, "_vessalinkExcluded");
  if (judgedProject && judgedProject->is_string() && judgedProject->get_ref<const std::string&>() == projectPath &&
      judgedExcluded && judgedExcluded->is_array()) {
    std::set<std::string> judged;
    for (const Json& path : *judgedExcluded) {
      if (path.is_string()) judged.insert(path.get<std::string>());
    }
    if (judged == std::set<std::string>(excludedPaths.begin(), excludedPaths.end())) return true;
  }
  if (projectPath != "/" && !pathIsWithin(cwd, projectPath)) return false;
  for (const std::string& excluded : excludedPaths) {
    if (pathIsWithin(cwd, excluded)) return false;
  }
  return true;
}

std::optional<std::string> rootBeforeSessions(std::string_view path) {
  if (!path.starts_with('/')) return std::nullopt;
  const std::size_t at = path.rfind("/sessions/");
  if (at == std::string_view::npos || at == 0) return std::nullopt;
  return std::string(path.substr(0, at));
}

}  // namespace

std::string piHeaderCommand(std::string_view fileWord) {
  return "awk 'NR == 1 { print; if ($0 !~ /\"type\"[[:space:]]*:[[:space:]]*\"title\"/) exit; next } "
         "NR == 2 { print; exit }' " + std::string(fileWord) + " 2>/dev/null";
}

std::string piListingCommand(const std::vector<std::string>& excludedPaths,
                             const std::vector<AgentCliProfile>& profiles, std::string_view projectPath,
                             std::optional<std::int64_t> sinceEpochS) {
  const std::string options = toJsonText(optionsJson(excludedPaths, profiles, projectPath, sinceEpochS));
  return "if command -v python3 >/dev/null 2>&1; then python3 -c " + shellQuote(kScanner) + " " +
         shellQuote(options) + "; else " + shellFallback(profiles, sinceEpochS) + "; fi";
}

std::optional<std::vector<ListedFile>> parsePiListing(std::string_view output, std::string_view projectPath,
                                                      const std::vector<std::string>& excludedPaths) {
  if (!hasExactMarkerLine(output, "###PI_LS_OK")) return std::nullopt;
  std::vector<ListedFile> files;
  std::set<std::string> seen;
  for (const std::string_view text : sectionsAfter(output, "###PI_FILE:")) {
    const auto section = piSection(text);
    if (!section || !section->timeField) continue;
    std::optional<std::string> title;
    std::optional<Json> session;
    forEachLine(section->body, [&](std::string_view line) {
      if (session) return;
      auto json = tryJson(line);
      if (!json) return;
      if (jsonEqualsText(*json, "type", "title")) {
        if (auto text = nonEmptyString(jsonMember(*json, "title"))) title = std::move(text);
      } else if (jsonEqualsText(*json, "type", "session")) {
        session = std::move(json);
      }
    });
    if (!session) continue;
    const auto id = nonEmptyString(jsonMember(*session, "id"));
    const auto cwd = nonEmptyString(jsonMember(*session, "cwd"));
    if (!id || !cwd || !ownedByProject(*session, *cwd, projectPath, excludedPaths)) continue;
    ListedFile file{.agent = AgentKind::pi,
                    .piFlavor = section->flavor,
                    .piConfigRoot = nonEmptyString(jsonMember(*session, "_vessalinkConfigRoot")),
                    .id = *id,
                    .path = section->path,
                    .mtimeMs = section->time * 1000,
                    .size = section->size,
                    .title = title ? title : nonEmptyString(jsonMember(*session, "title"))};
    if (!seen.insert(file.key()).second) continue;
    files.push_back(std::move(file));
  }
  return files;
}

std::string piFetchSessionsCommand(const std::vector<ListedFile>& entries, bool exchangeProbe) {
  static const std::string exchange =
      R"re("type":"message".*"message":\{.*"role":"(user|assistant)")re";
  std::string script;
  for (const ListedFile& entry : entries) {
    if (entry.agent != AgentKind::pi) continue;
    const std::string path = shellQuote(entry.path);
    const std::string flavor(enumName(entry.piFlavor.value_or(PiFlavor::pi)));
    std::optional<std::string> root = entry.piConfigRoot ? entry.piConfigRoot : rootBeforeSessions(entry.path);
    Json source{{"type", "vessalink_source"}, {"configRoot", root ? Json(*root) : Json(nullptr)}};
    script += "printf '###PI_FILE:%s\\t%s\\t%s\\t%s\\n' " + shellQuote(flavor) + " " +
              std::to_string(entry.mtimeMs / 1000) + " " + std::to_string(entry.size) + " " + path + "; printf '%s\\n' " +
              shellQuote(toJsonText(source)) + "; " + piHeaderCommand(path) + "; printf '\\n'; tail -c " +
              std::to_string(kTailBytes) + " " + path + " 2>/dev/null; ";
    if (exchangeProbe) {
      script += "printf '\\n###REPLY\\n'; " + boundedExchangeGrep(path, exchange, entry.size >= 0
                                                                                    ? std::optional(entry.size)
                                                                                    : std::nullopt) + "; ";
    }
    script += "printf '\\n###PI_END\\n'; ";
  }
  return script + printMarkerLine("###PI_FETCH_OK");
}

std::vector<AgentSessionRef> parsePiFetchedSessions(std::string_view output) {
  static const Regex uuid(R"([0-9a-fA-F]{8}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{12})");
  std::vector<AgentSessionRef> refs;
  if (!hasExactMarkerLine(output, "###PI_FETCH_OK")) return refs;
  for (const std::string_view text : sectionsAfter(output, "###PI_FILE:")) {
    const auto section = piSection(text);
    if (!section) continue;
    const auto [transcript, exchange] = splitAtMarker(section->body, "###REPLY", true);
    std::optional<std::string> configRoot;
    forEachLine(transcript, [&](std::string_view line) {
      if (configRoot) return;
      const auto json = tryJson(line);
      if (json && jsonEqualsText(*json, "type", "vessalink_source")) {
        configRoot = nonEmptyString(jsonMember(*json, "configRoot"));
        if (!configRoot) configRoot = std::string();
      }
    });
    if (!configRoot || configRoot->empty()) configRoot = rootBeforeSessions(section->path);

    ChatSessionData chat;
    chat.sessionId = "unknown";
    try {
      chat = parsePiSessionSegment(transcript, configRoot, section->flavor, true).data;
    } catch (const InvalidDataError&) {
      // An unusable count or time fails the replay; the session is still
      // listed, named by its file.
    }
    std::string id = chat.sessionId;
    if (id == "unknown") {
      const std::string_view name = std::string_view(section->path).substr(section->path.rfind('/') + 1);
      const auto match = uuid.match(name);
      if (!match) continue;
      id = std::string(match->text());
    }
    const ExchangeSignals signals = classifyExchangeLines(AgentKind::pi, exchange);
    SessionActivity activity =
        mergeSessionActivityExchangeSignals(deriveSessionActivity(chat), signals.lastPromptAt, signals.lastReplyAt);
    activity = resolveUnclassifiedTailExchange(activity, signals.lastPromptAt, signals.lastReplyAt);

    AgentSessionRef ref;
    ref.agent = AgentKind::pi;
    ref.id = std::move(id);
    ref.filePath = section->path;
    ref.piFlavor = section->flavor;
    ref.piConfigRoot = configRoot;
    ref.title = chat.title;
    ref.updatedAt = Instant::fromSecondsSinceEpoch(section->time);
    setFetchedActivity(ref, activity, signals);
    ref.runningTaskCount = runningTaskCount(chat);
    ref.model = chat.model;
    refs.push_back(std::move(ref));
  }
  return refs;
}

}  // namespace vessa
