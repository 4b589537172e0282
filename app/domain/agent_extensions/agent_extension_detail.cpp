#include "domain/agent_extensions/agent_extension_detail.h"

#include <array>

#include "core/base/errors.h"
#include "core/text/json.h"
#include "core/io/shell_quote.h"
#include "domain/agent_extensions/agent_extensions_probe.h"
#include "domain/discovery/discovery_output.h"

namespace vessa {
namespace {

constexpr std::string_view kDataMarker = "###VLXD_DATA";
constexpr std::string_view kDoneMarker = "###VLXD_OK";
constexpr std::string_view kInvalid = "Extension detail response is incomplete or invalid.";

// argv: path, kind, name, hint, project, body cap. Prints one JSON object
// between the two markers; nothing that may hold a credential is printed.
constexpr std::string_view kReader = R"PY(import sys, os, stat, json, re
GONE = 'Extension file no longer exists.'
DENIED = 'Permission denied while reading this extension.'
NO_PARSER = 'A safe parser is unavailable on this host (TOML: tomllib/tomli; YAML: PyYAML).'
TOO_BIG = 'Configuration exceeds the 1 MiB safe parsing limit.'
NOT_FOUND = 'Extension entry was not found or is ambiguous. Refresh the inventory.'
UNSAFE = 'Extension content could not be read safely.'
OVER = 'Extension detail exceeds the safe response limit.'
CONFIG_LIMIT = 1048576
R = '[redacted]'
class Fail(Exception):
    pass
WORDS = r'(?:api[ _-]?keys?|tokens?|passwords?|secrets?|credentials?)'
TRIPLE = re.compile(r'(?is)(' + WORDS + r'[\w-]*["\']?\s*[:=]\s*)(\'\'\'|""").*?(?:\2|\Z)')
PEM = re.compile(r'(?s)-----BEGIN [A-Z0-9 ]*PRIVATE KEY-----.*?(?:-----END [A-Z0-9 ]*PRIVATE KEY-----|\Z)')
NAMED = re.compile(r'(?i)(?:api[ _-]?keys?|token|password|passwd|secret|authorization|credential|private[ _-]?key|\benv\b|\bheaders?\b)[\w-]*["\']?\s*(?:[:=]|\bis\b)')
ASSIGNS = re.compile(r'(?:^|[\s;])(?:export\s+[A-Za-z_][A-Za-z0-9_]*\s*=|[A-Z_][A-Z0-9_]*=)')
OPTION = re.compile(r'(?i)(?:^|[\s"\'])--?[\w-]*(?:token|key|password|secret|header|credential|authorization)[\w-]*')
SCHEME = re.compile(r'(?i)\b(?:Bearer|Basic)\s+[A-Za-z0-9._~+/=-]+')
PREFIXED = re.compile(r'\b(?:sk-|ghp_|gho_|ghu_|ghs_|ghr_|github_pat_|xox[abposr]-|AKIA|ASIA)[A-Za-z0-9_-]+')
JWT = re.compile(r'\beyJ[A-Za-z0-9_-]*\.[A-Za-z0-9_-]+\.[A-Za-z0-9_-]*')
URL = re.compile(r'(?i)\b(?:https?|wss?)://[^\s<>"\'`)\]]+')
def redact(text):
    text = TRIPLE.sub(lambda m: m.group(1) + R, text)
    text = PEM.sub(R, text)
    lines, out, held = text.split('\n'), [], False
    for line in lines:
        if held and line[:1] in (' ', '\t', '"', "'"):
            out.append(R)
            continue
        held = bool(NAMED.search(line) or ASSIGNS.search(line))
        out.append(R if held or OPTION.search(line) else line)
    text = '\n'.join(out)
    text = SCHEME.sub(R, text)
    text = PREFIXED.sub(R, text)
    text = JWT.sub(R, text)
    return URL.sub('[URL redacted]', text)
def read_limited(path, limit):
    try:
        fd = os.open(path, os.O_RDONLY | os.O_NONBLOCK)
    except FileNotFoundError:
        raise Fail(GONE)
    except PermissionError:
        raise Fail(DENIED)
    except OSError:
        raise Fail(UNSAFE)
    with os.fdopen(fd, 'rb') as f:
        if not stat.S_ISREG(os.fstat(f.fileno()).st_mode):
            raise Fail(UNSAFE)
        data = f.read(limit + 1)
    return data[:limit], len(data) > limit
FLAG = re.compile(r'^--?[A-Za-z][A-Za-z-]*$')
VERSION = re.compile(r'^[v0-9][A-Za-z0-9.+_-]{0,79}$')
COMMAND = re.compile(r'^[A-Za-z0-9_./ ~+-]+$')
TRANSPORTS = ('stdio', 'http', 'sse', 'streamable-http')
HIDDEN = ('env', 'headers', 'http_headers', 'env_http_headers')
def replaced(v):
    if isinstance(v, dict):
        return {redact(str(k)): replaced(x) for k, x in v.items()}
    if isinstance(v, list):
        return [replaced(x) for x in v]
    return R
def cleaned_value(key, v):
    if key == 'args' and isinstance(v, list):
        return [x if isinstance(x, str) and FLAG.match(x) else R for x in v]
    if key in ('enabled', 'disabled') and isinstance(v, bool):
        return v
    if key == 'version' and isinstance(v, str) and VERSION.match(v):
        return v
    if key in ('transport', 'type') and isinstance(v, str) and v in TRANSPORTS:
        return v
    if key == 'command' and isinstance(v, str) and COMMAND.match(v) and (' ' not in v or v.startswith('/')):
        return v
    return replaced(v)
def cleaned(entry):
    if isinstance(entry, dict):
        return {redact(str(k)): cleaned_value(k, v) for k, v in entry.items()}
    if isinstance(entry, list):
        return [cleaned(e) for e in entry]
    return R
def toml_inline(v):
    if isinstance(v, dict):
        return '{ ' + ', '.join(json.dumps(k) + ' = ' + toml_inline(x) for k, x in v.items()) + ' }'
    if isinstance(v, list):
        return '[' + ', '.join(toml_inline(x) for x in v) + ']'
    return json.dumps(v)
def shown(v):
    if isinstance(v, bool):
        return 'True' if v else 'False'
    return v if isinstance(v, str) else json.dumps(v)
def parse_config(path, out):
    data, cut = read_limited(path, CONFIG_LIMIT)
    if cut:
        out['truncated'] = True
        raise Fail(TOO_BIG)
    lower = path.lower()
    try:
        if lower.endswith('.toml'):
            try:
                import tomllib as toml
            except ImportError:
                try:
                    import tomli as toml
                except ImportError:
                    raise Fail(NO_PARSER)
            return toml.loads(data.decode('utf-8')), 'toml'
        if lower.endswith('.yaml') or lower.endswith('.yml'):
            try:
                import yaml
            except ImportError:
                raise Fail(NO_PARSER)
            return yaml.safe_load(data), 'yaml'
        return json.loads(data), 'json'
    except Fail:
        raise
    except Exception:
        raise Fail(UNSAFE)
def find_entry(doc, kind, name, hint, project, path):
    if not isinstance(doc, dict):
        raise Fail(UNSAFE)
    if kind == 'mcp':
        node = doc
        if project and os.path.basename(path) == '.claude.json':
            node = (doc.get('projects') or {}).get(project) if isinstance(doc.get('projects'), dict) else None
        if not isinstance(node, dict):
            raise Fail(NOT_FOUND)
        servers = next((node[k] for k in ('mcpServers', 'mcp_servers', 'mcp') if k in node), None)
        if not isinstance(servers, dict) or name not in servers:
            raise Fail(NOT_FOUND)
        return name, servers[name], None
    if isinstance(doc.get('packages'), list):
        found = [p for p in doc['packages'] if p == name or (isinstance(p, dict) and p.get('source') == name)]
        if len(found) != 1:
            raise Fail(NOT_FOUND)
        return name, found[0], None
    plugins = doc['plugins'] if isinstance(doc.get('plugins'), dict) else doc
    keys = [k for k in plugins if k == name or k.split('@', 1)[0] == name]
    if len(keys) > 1:
        market = hint.split(' \u00b7 ')[0]
        keys = [k for k in keys if '@' in k and k.split('@', 1)[1] == market]
    if len(keys) != 1:
        raise Fail(NOT_FOUND)
    key, value = keys[0], plugins[keys[0]]
    if isinstance(value, list):
        if project:
            value = [r for r in value if isinstance(r, dict) and r.get('scope') in ('project', 'local') and r.get('projectPath') == project]
        else:
            value = [r for r in value if isinstance(r, dict) and r.get('scope') not in ('project', 'local')]
        if not value:
            raise Fail(NOT_FOUND)
    return key, value, key.split('@', 1)[1] if '@' in key else None
def mcp_facts(entry, clean, facts):
    transport = next((entry[k] for k in ('transport', 'type') if isinstance(entry.get(k), str) and entry[k] in TRANSPORTS), None)
    if transport is None:
        transport = 'stdio' if 'command' in entry else 'http' if ('url' in entry or 'httpUrl' in entry) else None
    if transport:
        facts.append({'label': 'Transport', 'value': transport})
    if 'command' in clean:
        facts.append({'label': 'Command', 'value': shown(clean['command'])})
    if 'args' in clean:
        facts.append({'label': 'Args', 'value': json.dumps(clean['args'])})
    for k in HIDDEN:
        if isinstance(entry.get(k), dict):
            facts.append({'label': k, 'value': ', '.join(str(n) for n in entry[k])})
def plugin_facts(market, clean, facts):
    if market:
        facts.append({'label': 'Marketplace', 'value': market})
    for record in clean if isinstance(clean, list) else [clean]:
        if not isinstance(record, dict):
            continue
        for k, label in (('version', 'Version'), ('enabled', 'Enabled'), ('disabled', 'Disabled')):
            if k in record:
                facts.append({'label': label, 'value': shown(record[k])})
def front_matter(body, facts):
    lines = body.replace('\r\n', '\n').split('\n')
    if not lines or lines[0] != '---':
        return
    end = next((i for i in range(1, len(lines)) if lines[i].startswith('---')), len(lines))
    head = lines[1:end]
    values = {}
    try:
        import yaml
        loaded = yaml.safe_load('\n'.join(head))
        if isinstance(loaded, dict):
            values = loaded
    except ImportError:
        for line in head:
            for k in ('name', 'description', 'allowed-tools'):
                if line.startswith(k + ':'):
                    values[k] = line[len(k) + 1:].strip()
    except Exception:
        return
    for k in ('name', 'description', 'allowed-tools'):
        v = values.get(k)
        if v is not None:
            facts.append({'label': k, 'value': ', '.join(map(str, v)) if isinstance(v, list) else shown(v)})
# Replacement characters and redaction marks can make a body longer than
# the bytes it was read from.
def capped(body, cap, out):
    encoded = body.encode('utf-8')
    if len(encoded) <= cap:
        return body
    out['truncated'] = True
    return encoded[:cap].decode('utf-8', 'ignore')
def read(out, path, kind, name, hint, project, cap):
    target, manifest = path, False
    if os.path.isdir(path):
        children = []
        try:
            with os.scandir(path) as entries:
                for entry in entries:
                    if len(children) == 128:
                        out['truncated'] = True
                        break
                    if entry.is_dir():
                        children.append({'name': entry.name, 'path': os.path.join(path, entry.name), 'detail': 'Directory'})
                    elif entry.is_file():
                        children.append({'name': entry.name, 'path': os.path.join(path, entry.name), 'detail': str(entry.stat().st_size) + ' B'})
        except PermissionError:
            raise Fail(DENIED)
        out['children'] = sorted(children, key=lambda c: c['name'])
        if kind == 'plugin':
            target = next((os.path.join(path, f) for f in ('.claude-plugin/plugin.json', 'plugin.json', 'gemini-extension.json', 'package.json') if os.path.exists(os.path.join(path, f))), None)
            manifest = True
        elif kind == 'skill':
            target = os.path.join(path, 'SKILL.md')
        elif kind == 'memory' and os.path.exists(os.path.join(path, 'MEMORY.md')):
            target = os.path.join(path, 'MEMORY.md')
        else:
            target = None
    if target is None:
        return
    if kind in ('skill', 'memory'):
        data, cut = read_limited(target, cap)
        text = data.decode('utf-8', 'replace')
        if cut:
            newline = text.rfind('\n')
            text = text[:newline + 1] if newline >= 0 else ''
            out['truncated'] = True
        body = redact(text)
        out['body'], out['bodyLanguage'] = capped(body, cap, out), 'markdown'
        if kind == 'skill':
            front_matter(body, out['facts'])
        return
    doc, language = parse_config(target, out)
    if manifest:
        key, entry, market = name, doc, None
    else:
        key, entry, market = find_entry(doc, kind, name, hint, project, target)
    clean = cleaned(entry)
    if kind == 'mcp' and isinstance(entry, dict):
        mcp_facts(entry, clean, out['facts'])
    elif kind == 'plugin':
        plugin_facts(market, clean, out['facts'])
    if language == 'toml':
        body = json.dumps(redact(key)) + ' = ' + toml_inline(clean) + '\n'
    else:
        body = json.dumps({redact(key): clean}, indent=2, ensure_ascii=False)
    out['body'], out['bodyLanguage'] = capped(body, cap, out), language
def main():
    path, kind, name, hint, project, cap = sys.argv[1:7]
    out = {'facts': [], 'children': [], 'truncated': False}
    try:
        read(out, path, kind, name, hint, project, int(cap))
    except Fail as failure:
        out['error'] = str(failure)
    except Exception:
        out['error'] = UNSAFE
    line = json.dumps(out, ensure_ascii=True)
    if len(line) > 1048576:
        line = json.dumps({'facts': [], 'children': [], 'truncated': True, 'error': OVER})
    sys.stdout.write('\n###VLXD_DATA\n' + line + '\n###VLXD_OK\n')
main()
)PY";

AgentExtensionDetail invalidDetail() {
  AgentExtensionDetail detail;
  detail.error = std::string(kInvalid);
  return detail;
}

bool isLanguage(std::string_view language) {
  static constexpr std::array<std::string_view, 5> kLanguages = {"markdown", "toml", "json", "yaml", "text"};
  for (const auto known : kLanguages) {
    if (language == known) return true;
  }
  return false;
}

AgentExtensionDetail decodePayload(std::string_view line) {
  const Json payload = parseJson(line);
  const JsonObjectReader reader(payload, "detail");
  AgentExtensionDetail detail;
  detail.body = reader.optionalString("body");
  detail.bodyLanguage = reader.optionalString("bodyLanguage").value_or("text");
  if (!isLanguage(detail.bodyLanguage)) throw FormatError("detail: unknown body language");
  if (detail.body && detail.body->size() > kAgentExtensionBodyCap) throw FormatError("detail: body over the cap");
  if (const auto facts = reader.optionalArray("facts")) {
    for (std::size_t i = 0; i < facts->size(); ++i) {
      const JsonObjectReader fact((*facts)[i], "facts");
      detail.facts.push_back({fact.requireString("label"), fact.requireString("value")});
    }
  }
  if (const auto children = reader.optionalArray("children")) {
    for (std::size_t i = 0; i < children->size(); ++i) {
      const JsonObjectReader child((*children)[i], "children");
      detail.children.push_back(
          {child.requireString("name"), child.requireString("path"), child.optionalString("detail")});
    }
  }
  detail.truncated = reader.optionalBool("truncated").value_or(false);
  detail.error = reader.optionalString("error");
  return detail;
}

}  // namespace

std::string agentExtensionDetailCommand(const AgentExtensionItem& item) {
  return "if command -v python3 >/dev/null 2>&1; then\npython3 -c " + shellQuote(kReader) + " " +
         extensionPathExpression(item.path) + " " + shellQuote(enumName(item.kind)) + " " + shellQuote(item.name) +
         " " + shellQuote(item.detail.value_or("")) + " " + shellQuote(item.project.value_or("")) + " " +
         std::to_string(kAgentExtensionBodyCap) +
         " 2>/dev/null\nelse\nprintf '\\n%s\\n%s\\n%s\\n' '" + std::string(kDataMarker) +
         "' '{\"error\":\"Python 3 is required to read extension details safely.\"}' '" + std::string(kDoneMarker) +
         "'\nfi\n";
}

AgentExtensionDetail parseAgentExtensionDetail(std::string_view output) {
  std::vector<std::string_view> lines;
  forEachLine(output, [&](std::string_view line) { lines.push_back(line); });
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (lines[i] != kDataMarker) continue;
    if (i + 2 >= lines.size() || lines[i + 2] != kDoneMarker) return invalidDetail();
    try {
      return decodePayload(lines[i + 1]);
    } catch (const AppError&) {
      return invalidDetail();
    }
  }
  return invalidDetail();
}

}  // namespace vessa
