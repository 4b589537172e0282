#include "domain/discovery_pi/pi_session_discovery.h"

#include <algorithm>
#include <new>
#include <unordered_map>
#include <unordered_set>

#include "core/text/ascii_text.h"
#include "core/base/errors.h"
#include "core/text/regex.h"
#include "core/io/shell_quote.h"
#include "core/text/text_trim.h"
#include "domain/chat/parsing/transcript_json.h"
#include "domain/chat/path_scope.h"
#include "domain/chat/pi/pi_session_parser.h"
#include "domain/discovery/agent_session_discovery.h"
#include "domain/discovery/discovery_output.h"
#include "domain/discovery/exchange_line_classifier.h"
#include "domain/agent_cli/profile_root_inference.h"
#include "domain/host_output/marker_output.h"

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

// The scanner's listing without python3 in the common case. find stats the
// session files of each tree and an awk spreads its lines over awk readers
// that run side by side and read each file's first line, or two after a
// title record, printing whole sections in writes a pipe keeps whole. A reader
// prints each cwd it meets on standard error, where one sh judges each
// distinct cwd once as the scanner does (links resolved with `cd -P`,
// folders compared with `-ef`) and prints a "###PI_OWNED" or
// "###PI_NOT_OWNED" line for the parse. Linked folders and files are
// followed as the scanner follows them, each after the trees; a link back
// into its own tree is not. Roots the scanner would read differently (not
// in plain absolute form, "~user") are left to the scanner itself, and so
// is a host whose find read nothing and lacks GNU's -printf. A path with a
// line feed is passed over (find's lines could not hold it). A few
// processes per tree, however many files it holds.
constexpr std::string_view kFastFunctions = R"sh(pi_plain() { case $1 in /) return 0;; /*) ;; *) return 1;; esac; case $1 in */|*//*|*/./*|*/../*|*/.|*/..) return 1;; esac; }
pi_home() { case $1 in '~') r=$HOME;; '~/'*) r=$HOME${1#'~'};; '~'*) r=; pi_odd=1;; *) r=$1;; esac; }
pi_check() { [ -d "$3" ] || return 0; pi_plain "$2" && pi_plain "$3" || pi_odd=1; }
pi_read() { LC_ALL=C pi_kind=$1 pi_root=$2 pi_tree=$3 awk "$pi_spread"; }
pi_walked() { set -f; IFS=$nl; for w in $pi_trees; do case $1 in "$w"|"$w"/*) unset IFS; set +f; return 0;; esac; done; unset IFS; set +f; return 1; }
pi_scan() { [ -d "$3" ] || return 0; if [ "$1" = crumbs ]; then pi_crumbs "$2" "$3"; return; fi; pi_walked "$3" && return 0; pi_trees="$pi_trees$3$nl"; find -H "$3" ! -path "*$nl*" \( \( -type l -printf 'L%p\n' \) -o \( -type f -name '*.jsonl' -printf '%T@ %s %p\n' \) \) 2>/dev/null | pi_read "$1" "$2" "$3"; }
pi_crumbs() { set -- "$1" "$2"; for n in "$2"/* "$2"/.[!.]* "$2"/..?*; do if [ -d "$n" ] || ! [ -e "$n" ]; then continue; fi; [ -r "$n" ] || { printf '###PI_FAIL\n' >&2; return 0; }; set -- "$@" "$n"; done; [ "$#" -gt 2 ] || return 0; r=$1; shift 2; pi_trees=$pi_trees LC_ALL=C awk "$pi_crumb_reader" "$@" | tr '\n' '\000' | xargs -0 sh -c '[ "$#" -gt 0 ] && find -L "$@" -maxdepth 0 -type f -printf "%T@ %s %p\n" 2>/dev/null' sh | pi_read omp "$r" ""; }
pi_real() { case $1 in /*) r=$1;; *) r=$pi_here/$1;; esac; t=; until cd -P "$r" 2>/dev/null; do [ "$r" = / ] && break; t=/${r##*/}$t; r=${r%/*}; [ -n "$r" ] || r=/; done; r=${PWD%/}; while [ -n "$t" ]; do t=${t#/}; n=${t%%/*}; case $t in */*) t=/${t#*/};; *) t=;; esac; case $n in ''|.) ;; ..) r=${r%/*};; *) r=$r/$n;; esac; done; [ -n "$r" ] || r=/; }
pi_within() { pi_real "$1"; a=$r; pi_real "$2"; b=$r; case $a in "$b"|"$b"/*) return 0;; esac; [ "$b" = / ] && return 0; [ -e "$b" ] || return 1; while :; do [ "$a" -ef "$b" ] && return 0; [ "$a" = / ] && return 1; a=${a%/*}; [ -n "$a" ] || a=/; done; }
pi_heard() {
  case $1 in
    '###PI_FAIL') st=1;;
    '###PI_READ') pi_read_any=1;;
    '###PI_CWD:'*) c=${1#'###PI_CWD:'}; case $pi_seen in *"$nl$c$nl"*) return;; esac; pi_seen="$pi_seen$c$nl"; if pi_owns "$c"; then printf '###PI_OWNED:%s\n' "$c"; else printf '###PI_NOT_OWNED:%s\n' "$c"; fi;;
    '###PI_LINK:'*) pi_links="$pi_links${1#'###PI_LINK:'}$nl";;
  esac
}
pi_link() {
  kind=${1%%"$sep"*}; l=${1#*"$sep"}; root=${l%%"$sep"*}; l=${l#*"$sep"}; tree=${l%%"$sep"*}; p=${l#*"$sep"}
  if [ -d "$p" ]; then
    pi_real "$p"; lp=$r; pi_real "$tree"; case $lp in "$r"|"$r"/*) return;; esac
    find -L "$p" ! -path "*$nl*" -type f -name '*.jsonl' -printf '%T@ %s %p\n' 2>/dev/null | pi_read "$kind" "$root" "$tree"
  else
    case $p in *.jsonl) find -L "$p" -maxdepth 0 -type f -printf '%T@ %s %p\n' 2>/dev/null | pi_read "$kind" "$root" "$tree";; esac
  fi
}
pi_judge() {
  nl='
'; sep=$(printf '\001'); cd -P . 2>/dev/null; pi_here=$PWD; pi_seen=$nl; pi_links=; pi_read_any=; st=0
  while IFS= read -r l; do pi_heard "$l"; done
  # A linked folder or file is walked after the trees, once; one that leads
  # back into its own tree was walked with it.
  while [ -n "$pi_links" ]; do
    l=${pi_links%%"$nl"*}; pi_links=${pi_links#*"$nl"}
    heard=$(pi_link "$l" 2>&1 >&3); set -f; IFS=$nl
    for l in $heard; do pi_heard "$l"; done
    unset IFS; set +f
  done
  # Nothing read at all: an empty host, or a find without GNU's -printf.
  [ "$st" = 0 ] && [ -z "$pi_read_any" ] && st=2
  return $st
}
)sh";

// A breadcrumb's second line, trimmed, when it names a .jsonl file by an
// absolute path, made normal as os.path.abspath makes it, and not one in a
// tree already walked. A tree in one walked before is not walked again.
constexpr std::string_view kCrumbReader = R"awk(function normal(p,   n, i, k, part, kept, out) {
  out = p ~ /^\/\/([^\/]|$)/ ? "//" : "/"
  n = split(p, part, "/")
  k = 0
  for (i = 1; i <= n; i++) {
    if (part[i] == "" || part[i] == ".") continue
    if (part[i] == "..") { if (k > 0) k--; continue }
    kept[++k] = part[i]
  }
  for (i = 1; i <= k; i++) out = out (i > 1 ? "/" : "") kept[i]
  return out
}
# A file in a tree walked before was met there.
function walked(p,   n, i, tree) {
  n = split(ENVIRON["pi_trees"], tree, "\n")
  for (i = 1; i <= n; i++) {
    if (tree[i] != "" && (p == tree[i] || index(p, tree[i] "/") == 1)) return 1
  }
  return 0
}
FNR == 2 {
  sub(/^[ \t\r\v\f]+/, "")
  sub(/[ \t\r\v\f]+$/, "")
  if ($0 ~ /^\/.*\.jsonl$/ && !walked(normal($0))) print normal($0)
  nextfile
}
)awk";

// find's lines spread over up to eight readers side by side, 64 lines to
// each in turn: a small tree has one reader and a large one no more than
// eight. `reader` only tells their commands apart.
constexpr std::string_view kSpread = R"awk({ print | ("exec awk -v reader=" int((NR - 1) / 64) % 8 " \"$pi_reader\"") }
)awk";

// Its lines are find's "<mtime> <size> <path>", and "L<path>" for a link,
// which is told to the judge to walk after the trees. A root of flavour
// "title" is an OMP root for a file that starts with a title record, else a
// Pi root. A cwd written with escapes is not printed: the parse judges it.
constexpr std::string_view kFirstLineReader = R"awk(BEGIN {
  kind = ENVIRON["pi_kind"]
  root = ENVIRON["pi_root"]
  since = ENVIRON["pi_since"]
  judging = ENVIRON["pi_judging"] != ""
}
{
  line = $0
  if (line ~ /^L/) {
    print "###PI_LINK:" kind "\001" root "\001" ENVIRON["pi_tree"] "\001" substr(line, 2) > "/dev/stderr"
    if (!said) { said = 1; print "###PI_READ" > "/dev/stderr" }
    next
  }
  found(line)
  path = rest
  if (since != "" && mtime + 0 < since + 0) next
  got = (getline first < path)
  if (got <= 0) {
    close(path)
    # Gone since find saw it is passed over; there but unreadable fails the listing.
    if (got < 0 && system("[ -e " quoted(path) " ]") == 0) print "###PI_FAIL" > "/dev/stderr"
    next
  }
  if (first !~ /^[ \t\r]*\{/) { close(path); next }
  second = ""
  header = first
  flavor = kind
  if (first ~ /"type"[ \t\r]*:[ \t\r]*"title"/) {
    got = (getline second < path)
    if (got <= 0 || second !~ /^[ \t\r]*\{/) { close(path); next }
    header = second
    if (flavor == "title") flavor = "omp"
  } else if (flavor == "title") {
    flavor = "pi"
  }
  close(path)
  if (judging && match(header, /"cwd"[ \t\r]*:[ \t\r]*"[^"\\]*"/)) {
    cwd = substr(header, RSTART, RLENGTH)
    sub(/^"cwd"[ \t\r]*:[ \t\r]*"/, "", cwd)
    cwd = substr(cwd, 1, length(cwd) - 1)
    if (!(cwd in told)) { told[cwd] = 1; print "###PI_CWD:" cwd > "/dev/stderr" }
  }
  if (!said) { said = 1; print "###PI_READ" > "/dev/stderr" }
  section = "###PI_FILE:" flavor "\t" mtime "\t" size "\t" path "\n" first "\n" (second != "" ? second "\n" : "") "###PI_END\n"
  # Whole sections, after their root, in writes a pipe keeps whole beside
  # the other readers'.
  if (length(held) + length(section) > 3500) { printf "%s", held; fflush(); held = "" }
  if (held == "") held = "###PI_ROOT:" root "\n"
  held = held section
}
END { printf "%s", held }
)awk";

// Plain absolute: what the scanner's realpath and abspath leave as it is.
bool plainAbsolute(std::string_view path) {
  if (path == "/") return true;
  if (!path.starts_with('/') || path.ends_with('/') || path.ends_with("/.") || path.ends_with("/..")) return false;
  return path.find("//") == std::string_view::npos && path.find("/./") == std::string_view::npos &&
         path.find("/../") == std::string_view::npos;
}

// The question the judged cwds answer, as the parse compares it.
std::string judgedQuestion(std::string_view projectPath, const std::vector<std::string>& excludedPaths) {
  return toJsonText(Json{{"projectPath", std::string(projectPath)}, {"excludedPaths", excludedPaths}});
}

std::string fastListing(const std::vector<std::string>& excludedPaths, const std::vector<AgentCliProfile>& profiles,
                        std::string_view projectPath, std::optional<std::int64_t> sinceEpochS,
                        const std::string& scanner) {
  const std::string piRoots = configRootWords(AgentCliKind::pi, profiles);
  const std::string ompRoots = configRootWords(AgentCliKind::omp, profiles);
  const std::string profileRoots =
      "\"$HOME/.omp/profiles\"/* \"$HOME/.omp/profiles\"/.[!.]* \"$HOME/.omp/profiles\"/..?*";
  std::string excluded;
  for (const std::string& path : excludedPaths) excluded += " " + shellQuote(path);
  const std::string owns = projectPath.empty()
                               ? "pi_owns() { return 1; }\n"
                               : "pi_owns() { pi_within \"$1\" " + shellQuote(projectPath) + " || return 1; for e in" +
                                     excluded + "; do pi_within \"$1\" \"$e\" && return 1; done; return 0; }\n";
  // The scanner's roots in its order, each tree given to "$1" with its
  // flavour and root; then every root but the Pi ones for its breadcrumbs;
  // then the session folder named by PI_CODING_AGENT_SESSION_DIR.
  const std::string each =
      "pi_each() { for r in " + piRoots + "; do \"$1\" pi \"$r\" \"$r/sessions\"; done; for r in " + ompRoots +
      "; do \"$1\" omp \"$r\" \"$r/sessions\"; done; if [ -d \"$HOME/.omp/profiles\" ]; then for p in " + profileRoots +
      "; do \"$1\" omp \"$p/agent\" \"$p/agent/sessions\"; done; fi; if [ -n \"$pi_env\" ]; then fl=title; "
      "[ -f \"$pi_env/agent.db\" ] && fl=omp; \"$1\" \"$fl\" \"$pi_env\" \"$pi_env/sessions\"; fi; for r in " +
      ompRoots + "; do \"$1\" crumbs \"$r\" \"$r/terminal-sessions\"; done; if [ -d \"$HOME/.omp/profiles\" ]; then "
      "for p in " + profileRoots + "; do \"$1\" crumbs \"$p/agent\" \"$p/agent/terminal-sessions\"; done; fi; "
      "if [ -n \"$pi_env\" ]; then \"$1\" crumbs \"$pi_env\" \"$pi_env/terminal-sessions\"; fi; "
      "if [ -n \"${PI_CODING_AGENT_SESSION_DIR:-}\" ]; then pi_home \"${PI_CODING_AGENT_DIR:-$HOME/.pi/agent}\"; "
      "sr=$r; pi_home \"$PI_CODING_AGENT_SESSION_DIR\"; [ -n \"$r\" ] && \"$1\" pi \"$sr\" \"$r\"; fi; }\n";
  // The root named by PI_CODING_AGENT_DIR joins unless a root is written so.
  const std::string environmentRoot =
      "nl='\n'; pi_trees=; pi_odd=; pi_env=; if [ -n \"${PI_CODING_AGENT_DIR:-}\" ]; then "
      "pi_env=$PI_CODING_AGENT_DIR; for r in " + piRoots + " " + ompRoots +
      "; do [ \"$r\" = \"$PI_CODING_AGENT_DIR\" ] && pi_env=; done; "
      "if [ -d \"$HOME/.omp/profiles\" ]; then for p in " + profileRoots +
      "; do [ \"$p/agent\" = \"$PI_CODING_AGENT_DIR\" ] && pi_env=; done; fi; "
      "if [ -n \"$pi_env\" ]; then pi_home \"$pi_env\"; pi_env=$r; fi; fi\n";
  const std::string reader = std::string(awkFoundLineReaders()) + std::string(kFirstLineReader);
  return std::string(kFastFunctions) + owns + each + environmentRoot + "pi_reader=" + shellQuote(reader) +
         "\nexport pi_reader\npi_spread=" + shellQuote(kSpread) + "\npi_crumb_reader=" + shellQuote(kCrumbReader) + "\npi_each pi_check\nif [ -n \"$pi_odd\" ]; then " +
         scanner + "; else pi_since=" + (sinceEpochS ? std::to_string(*sinceEpochS) : std::string()) +
         " pi_judging=" + (projectPath.empty() ? "" : "1") +
         "; export pi_since pi_judging; { { pi_each pi_scan; } 2>&1 1>&3 | pi_judge; } 3>&1; st=$?; "
         // Only a listing that read nothing asks whether find could read at all.
         "if [ \"$st\" = 2 ] && ! find / -maxdepth 0 -xtype d -printf '' -quit 2>/dev/null; then " + scanner +
         "; elif [ \"$st\" != 1 ]; then printf '%s\\n' " +
         shellQuote("###PI_JUDGED:" + judgedQuestion(projectPath, excludedPaths)) + "; " +
         printMarkerLine("###PI_LS_OK") + "; fi; fi";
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

namespace json = transcript_json;

// nonEmptyString of a decoded member, as a view: of the decoded text, or
// of `scratch` for any other value, written as its JSON.
std::optional<std::string_view> textView(const json::Object& object, std::string_view key, std::string& scratch) {
  const auto value = json::member(object, key);
  if (!value || value->is_null()) return std::nullopt;
  std::string_view text;
  if (const auto raw = json::rawString(*value)) {
    text = *raw;
  } else {
    scratch = jsonTextOf(*value);
    text = scratch;
  }
  text = trimWhiteSpace(text);
  if (text.empty()) return std::nullopt;
  return text;
}

std::optional<std::string> textMember(const json::Object& object, std::string_view key) {
  std::string scratch;
  const auto text = textView(object, key, scratch);
  return text ? std::optional<std::string>(*text) : std::nullopt;
}

bool typeIs(const json::Object& object, std::string_view type) { return json::rawString(object, "type") == type; }

// tryJson read into the reader's buffer: valid until its next line.
std::optional<json::Object> objectLine(ExchangeLineReader& reader, std::string_view line) {
  const std::string_view trimmed = trimWhiteSpace(line);
  if (!trimmed.starts_with('{') || !trimmed.ends_with('}')) return std::nullopt;
  const auto value = reader.decode(trimmed);
  return value ? json::asObject(*value) : std::nullopt;
}

// The excluded paths as a set, sorted, to compare with the ones a scanner judged against.
std::vector<std::string_view> pathSet(std::vector<std::string_view> paths) {
  std::sort(paths.begin(), paths.end());
  paths.erase(std::unique(paths.begin(), paths.end()), paths.end());
  return paths;
}

struct Question {
  std::string_view projectPath;
  std::vector<std::string_view> excluded;

  // A scanner judged ownership for this very project and set of excluded paths.
  bool judgedBy(const json::Object& judged, std::string_view projectKey, std::string_view excludedKey) const {
    const auto project = json::rawString(judged, projectKey);
    const auto list = json::arrayMember(judged, excludedKey);
    if (!project || *project != projectPath || !list) return false;
    std::vector<std::string_view> paths;
    for (const json::Element path : *list) {
      if (const auto text = json::rawString(path)) paths.push_back(*text);
    }
    return pathSet(std::move(paths)) == excluded;
  }

  bool owns(std::string_view cwd) const {
    if (projectPath != "/" && !pathIsWithin(cwd, projectPath)) return false;
    for (const std::string_view path : excluded) {
      if (pathIsWithin(cwd, path)) return false;
    }
    return true;
  }
};

// What a listing keeps of a session header.
struct Header {
  std::string id;
  std::string cwd;
  std::optional<std::string> title;
};

std::optional<Header> headerOf(const json::Object& session) {
  auto id = textMember(session, "id");
  auto cwd = textMember(session, "cwd");
  if (!id || !cwd) return std::nullopt;
  return Header{.id = std::move(*id), .cwd = std::move(*cwd), .title = textMember(session, "title")};
}

struct Listing {
  std::vector<ListedFile> files;
  std::unordered_set<std::string> keys;

  void add(PiFlavor flavor, std::optional<std::string> configRoot, Header header, std::optional<std::string> title,
           std::string_view path, std::int64_t time, std::int64_t size) {
    ListedFile file{.agent = AgentKind::pi,
                    .piFlavor = flavor,
                    .piConfigRoot = std::move(configRoot),
                    .id = std::move(header.id),
                    .path = std::string(path),
                    .mtimeMs = time * 1000,
                    .size = size,
                    .title = title ? std::move(title) : std::move(header.title)};
    if (keys.insert(file.key()).second) files.push_back(std::move(file));
  }
};

// The scanner's and the plain sh form's sections: the body's lines are read
// up to the first session object, title records on the way giving the title.
std::vector<ListedFile> parseSections(std::string_view output, const Question& question) {
  Listing listing;
  ExchangeLineReader reader;
  for (const std::string_view text : sectionsAfter(output, "###PI_FILE:")) {
    const auto section = piSection(text);
    if (!section || !section->timeField) continue;
    std::optional<std::string> title;
    std::optional<Header> header;
    std::optional<std::string> configRoot;
    bool session = false;
    bool judged = false;
    forEachLine(section->body, [&](std::string_view line) {
      if (session) return;
      const auto object = objectLine(reader, line);
      if (!object) return;
      if (typeIs(*object, "title")) {
        if (auto text = textMember(*object, "title")) title = std::move(text);
      } else if (typeIs(*object, "session")) {
        session = true;
        header = headerOf(*object);
        configRoot = textMember(*object, "_vessalinkConfigRoot");
        judged = question.judgedBy(*object, "_vessalinkProject", "_vessalinkExcluded");
      }
    });
    if (!header || !(judged || question.owns(header->cwd))) continue;
    listing.add(section->flavor, std::move(configRoot), std::move(*header), std::move(title), section->path,
                section->time, section->size);
  }
  return std::move(listing.files);
}

struct FastRecord {
  std::size_t block = 0;
  std::string_view folder;
  std::string_view name;
  std::string_view root;
  PiFlavor flavor = PiFlavor::pi;
  std::int64_t time = 0;
  std::int64_t size = -1;
  std::string_view path;
  std::string_view first;
  std::string_view second;
};

std::string_view valueAfter(std::string_view line, std::string_view marker) {
  return line.starts_with(marker) ? line.substr(marker.size()) : std::string_view();
}

// Each record's place in the scanner's order: tree by tree, and in a tree
// folder by folder as a walk that sorts each folder's entries meets them, a
// folder's files by name. find gives a folder's files as the folder keeps
// them; the order decides which file stands for a session found twice.
std::vector<std::size_t> folderRanks(const std::vector<FastRecord>& records) {
  // A folder's files mostly come one after another: each run is looked up once.
  std::unordered_map<std::string_view, std::size_t> rankOf;
  std::vector<std::string_view> folders;
  std::vector<std::size_t> ranks;
  ranks.reserve(records.size());
  for (std::size_t i = 0; i < records.size(); ++i) {
    if (i > 0 && records[i].folder == records[i - 1].folder) {
      ranks.push_back(ranks.back());
      continue;
    }
    const auto [found, added] = rankOf.emplace(records[i].folder, folders.size());
    if (added) folders.push_back(records[i].folder);
    ranks.push_back(found->second);
  }
  std::vector<std::size_t> order(folders.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::sort(order.begin(), order.end(),
            [&](std::size_t a, std::size_t b) { return folderWalkedBefore(folders[a], folders[b]); });
  std::vector<std::size_t> rankOfSeen(folders.size());
  for (std::size_t i = 0; i < order.size(); ++i) rankOfSeen[order[i]] = i;
  for (std::size_t& rank : ranks) rank = rankOfSeen[rank];
  return ranks;
}

// A file's first lines read as parseJson reads them, for the members read
// here: simdjson keeps a repeated key's first value and parseJson its last,
// so a line that repeats one of them, or that simdjson refuses, goes to the
// exchange reader, which reads it as parseJson does. Most lines are read
// where they lie.
class FirstLineReader {
 public:
  FirstLineReader() {
    if (parser_.allocate(simdjson::dom::MINIMAL_DOCUMENT_CAPACITY, kMaxJsonDepth) != simdjson::SUCCESS) {
      throw std::bad_alloc();
    }
  }

  // Valid until the next line is read; `text` holds the line.
  std::optional<json::Object> read(std::string_view line, std::string_view text) {
    const std::string_view trimmed = trimWhiteSpace(line);
    if (!trimmed.starts_with('{') || !trimmed.ends_with('}')) return std::nullopt;
    const auto available = static_cast<std::size_t>(text.data() + text.size() - trimmed.data());
    json::Element value;
    const bool inPlace = available >= trimmed.size() + simdjson::SIMDJSON_PADDING;
    if (parser_.parse(trimmed.data(), trimmed.size(), !inPlace).get(value) == simdjson::SUCCESS) {
      const auto object = json::asObject(value);
      if (!object) return std::nullopt;
      if (!repeatsReadKey(*object)) return object;
    }
    const auto decoded = fallback_.decode(trimmed);
    return decoded ? json::asObject(*decoded) : std::nullopt;
  }

 private:
  static bool repeatsReadKey(const json::Object& object) {
    int seen[4] = {};
    for (const auto field : object) {
      const std::string_view key = field.key;
      const int at = key == "type" ? 0 : key == "id" ? 1 : key == "cwd" ? 2 : key == "title" ? 3 : -1;
      if (at >= 0 && ++seen[at] > 1) return true;
    }
    return false;
  }

  simdjson::dom::parser parser_;
  ExchangeLineReader fallback_;
};

// trimWhiteSpace, without decoding a field that plainly needs no trim.
std::string_view trimmedField(std::string_view text) {
  const auto plain = [](char c) { return c > ' ' && static_cast<unsigned char>(c) < 0x80; };
  if (!text.empty() && plain(text.front()) && plain(text.back())) return text;
  return trimWhiteSpace(text);
}

// The awk readers' listing: sections after the line naming their root, the
// verdicts on cwds between them (a cwd without one is judged here), and
// last the question those cwds were judged for. A file is read as the
// scanner reads it: the header is the first line, or the second after a
// title record, and must be a session with a text id and cwd.
std::vector<ListedFile> parseFastListing(std::string_view output, const Question& question) {
  bool judged = false;
  std::unordered_set<std::string_view> owned;
  std::unordered_set<std::string_view> notOwned;
  std::vector<FastRecord> records;
  records.reserve(output.size() / 256);
  std::string_view lastRoot;
  std::size_t block = 0;
  std::size_t start = 0;
  while (start < output.size()) {
    std::size_t next = 0;
    const std::string_view line = lineAt(output, start, &next);
    start = next;
    if (line.starts_with("###PI_OWNED:")) {
      owned.insert(valueAfter(line, "###PI_OWNED:"));
    } else if (line.starts_with("###PI_NOT_OWNED:")) {
      notOwned.insert(valueAfter(line, "###PI_NOT_OWNED:"));
    } else if (line.starts_with("###PI_JUDGED:")) {
      ExchangeLineReader reader;
      const auto asked = objectLine(reader, valueAfter(line, "###PI_JUDGED:"));
      judged = asked && question.judgedBy(*asked, "projectPath", "excludedPaths");
    } else if (line.starts_with("###PI_ROOT:")) {
      const std::string_view root = valueAfter(line, "###PI_ROOT:");
      if (block == 0 || root != lastRoot) ++block;
      lastRoot = root;
    } else if (line.starts_with("###PI_FILE:")) {
      std::string_view fields[4];
      std::size_t found = 0;
      std::string_view rest = valueAfter(line, "###PI_FILE:");
      while (found < 3) {
        const std::size_t tab = rest.find('\t');
        if (tab == std::string_view::npos) break;
        fields[found++] = rest.substr(0, tab);
        rest = rest.substr(tab + 1);
      }
      fields[found++] = rest;
      std::string_view body[3];
      std::size_t count = 0;
      while (count < 3 && start < output.size()) {
        body[count] = lineAt(output, start, &next);
        start = next;
        if (body[count++] == "###PI_END") break;
      }
      if (found < 4 || count < 2 || body[count - 1] != "###PI_END" || block == 0) continue;
      const auto flavor = flavorByName(trimmedField(fields[0]));
      const auto time = parseDecimalInt64(trimmedField(fields[1]));
      const std::string_view path = trimmedField(fields[3]);
      if (!flavor || !time || path.empty()) continue;
      const std::size_t slash = path.rfind('/');
      const bool inFolder = slash != std::string_view::npos;
      records.push_back(FastRecord{.block = block,
                                   .folder = inFolder ? path.substr(0, slash) : std::string_view(),
                                   .name = path.substr(inFolder ? slash + 1 : 0),
                                   .root = lastRoot,
                                   .flavor = *flavor,
                                   .time = *time,
                                   .size = parseDecimalInt64(trimmedField(fields[2])).value_or(-1),
                                   .path = path,
                                   .first = body[0],
                                   .second = count == 3 ? body[1] : std::string_view()});
    }
  }
  // A tree lists a path once; trees that overlap list it again, and the first stands.
  if (block > 1) {
    std::unordered_set<std::string_view> paths;
    std::erase_if(records, [&](const FastRecord& record) { return !paths.insert(record.path).second; });
  }
  const std::vector<std::size_t> ranks = folderRanks(records);
  const auto scannedBefore = [&](std::size_t a, std::size_t b) {
    if (records[a].block != records[b].block) return records[a].block < records[b].block;
    if (ranks[a] != ranks[b]) return ranks[a] < ranks[b];
    return records[a].name < records[b].name;
  };
  std::vector<ListedFile> files;
  files.reserve(records.size());
  std::vector<std::size_t> sources;
  sources.reserve(records.size());
  // Each kept session's place in `files` plus one, found by its flavour and
  // id by open addressing: a slot a session, and no allocation for one.
  std::size_t mask = 15;
  while (mask < 2 * records.size()) mask = mask * 2 + 1;
  std::vector<std::uint32_t> slots(mask + 1, 0);
  const auto slotOf = [&](PiFlavor flavor, std::string_view id) -> std::uint32_t& {
    std::size_t at = (std::hash<std::string_view>{}(id) + (flavor == PiFlavor::omp ? 1 : 0)) & mask;
    while (slots[at] != 0) {
      const ListedFile& kept = files[slots[at] - 1];
      if (kept.piFlavor == flavor && kept.id == id) break;
      at = (at + 1) & mask;
    }
    return slots[at];
  };
  FirstLineReader reader;
  std::string scratch;
  std::string_view root;
  std::optional<std::string> configRoot;
  std::string lastCwd;
  bool lastOwned = false;
  for (std::size_t index = 0; index < records.size(); ++index) {
    const FastRecord& record = records[index];
    auto first = reader.read(record.first, output);
    if (!first) continue;
    std::optional<std::string> title;
    std::optional<json::Object> session = first;
    if (typeIs(*first, "title")) {
      if (const auto text = textView(*first, "title", scratch)) title = std::string(*text);
      session = record.second.empty() ? std::nullopt : reader.read(record.second, output);
      if (!session) continue;
    }
    const auto rawCwd = json::rawString(*session, "cwd");
    if (!typeIs(*session, "session") || !json::rawString(*session, "id") || !rawCwd) continue;
    const auto id = textView(*session, "id", scratch);
    if (!id) continue;
    std::uint32_t& slot = slotOf(record.flavor, *id);
    if (slot != 0 && !scannedBefore(index, sources[slot - 1])) continue;
    const std::string_view cwd = trimmedField(*rawCwd);
    if (cwd.empty()) continue;
    // The files of a cwd mostly come together: its verdict is kept for the next.
    if (*rawCwd != lastCwd) {
      lastCwd = *rawCwd;
      const bool heard = judged && (owned.contains(lastCwd) || notOwned.contains(lastCwd));
      lastOwned = heard ? owned.contains(lastCwd) : question.owns(cwd);
    }
    if (!lastOwned) continue;
    if (!title) {
      if (const auto text = textView(*session, "title", scratch)) title = std::string(*text);
    }
    if (!configRoot || record.root != root) {
      root = record.root;
      configRoot = nonEmptyString(std::optional<std::string>(root));
    }
    ListedFile file{.agent = AgentKind::pi,
                    .piFlavor = record.flavor,
                    .piConfigRoot = configRoot,
                    .id = std::string(*id),
                    .path = std::string(record.path),
                    .mtimeMs = record.time * 1000,
                    .size = record.size,
                    .title = std::move(title)};
    if (slot != 0) {
      // The same session met later in find's order but earlier in the scanner's takes its place.
      files[slot - 1] = std::move(file);
      sources[slot - 1] = index;
      continue;
    }
    files.push_back(std::move(file));
    sources.push_back(index);
    slot = static_cast<std::uint32_t>(files.size());
  }
  return files;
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
  const std::string scanner = pythonCommand(kScanner) + " " + shellQuote(options);
  // A question the judge could not ask as the scanner does goes to the scanner.
  const bool plainQuestion = (projectPath.empty() || plainAbsolute(projectPath)) &&
                             std::all_of(excludedPaths.begin(), excludedPaths.end(),
                                         [](const std::string& path) { return plainAbsolute(path); });
  const std::string withPython =
      plainQuestion ? fastListing(excludedPaths, profiles, projectPath, sinceEpochS, scanner) : scanner;
  return "if command -v python3 >/dev/null 2>&1; then " + withPython + "; else " +
         shellFallback(profiles, sinceEpochS) + "; fi";
}

std::optional<std::vector<ListedFile>> parsePiListing(std::string_view output, std::string_view projectPath,
                                                      const std::vector<std::string>& excludedPaths) {
  // The marker ends a finished listing: its last line is looked at first.
  std::string_view last = output;
  while (last.ends_with('\n')) last.remove_suffix(1);
  if (last.ends_with('\r')) last.remove_suffix(1);
  last = last.substr(std::min(last.size(), last.rfind('\n') + 1));
  if (last != "###PI_LS_OK" && !hasExactMarkerLine(output, "###PI_LS_OK")) return std::nullopt;
  Question question{.projectPath = projectPath,
                    .excluded = pathSet(std::vector<std::string_view>(excludedPaths.begin(), excludedPaths.end()))};
  // The awk readers' listing ends with the question its cwds were judged for.
  std::string_view before = output.substr(0, std::min(output.size(), output.rfind("###PI_LS_OK")));
  while (before.ends_with('\n') || before.ends_with('\r')) before.remove_suffix(1);
  if (before.substr(std::min(before.size(), before.rfind('\n') + 1)).starts_with("###PI_JUDGED:")) {
    return parseFastListing(output, question);
  }
  return parseSections(output, question);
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
