#include "domain/agent_extensions/agent_extensions_probe.h"

#include <cstdio>
#include <map>

#include "core/text/ascii_text.h"
#include "core/base/errors.h"
#include "core/text/json.h"
#include "core/io/shell_quote.h"
#include "domain/discovery/discovery_output.h"

namespace vessa {
namespace {

constexpr std::string_view kSectionMarker = "###VLX ";
constexpr std::string_view kWindowsHomeMarker = "###VLX_WINHOME";
constexpr std::string_view kDoneMarker = "###VLX_OK";
constexpr std::string_view kErrorMarker = "###VLX_ERROR";

// argv: file, format, qualifier. Prints {"vlxEntries": [...]} with names
// only, or ###VLX_ERROR.
constexpr std::string_view kReader = R"PY(import sys, json
def main():
    path, fmt, qual = sys.argv[1], sys.argv[2], sys.argv[3]
    import os, stat
    try:
        if not stat.S_ISREG(os.stat(path).st_mode):
            return
    except OSError:
        return
    with open(path, 'rb') as f:
        data = f.read(4194305)
    if len(data) > 4194304:
        raise ValueError('too large')
    if fmt.startswith('toml'):
        try:
            import tomllib as toml
        except ImportError:
            import tomli as toml
        doc = toml.loads(data.decode('utf-8'))
    elif fmt == 'yamlMcpServers':
        import yaml
        doc = yaml.safe_load(data)
    else:
        doc = json.loads(data)
    if not isinstance(doc, dict):
        raise ValueError('not a mapping')
    out = []
    if fmt == 'claudePluginsJson':
        plugins = doc.get('plugins', doc)
        if not isinstance(plugins, dict):
            raise ValueError('plugins')
        for name, value in plugins.items():
            records = [value] if isinstance(value, dict) else value if isinstance(value, list) else []
            for r in records:
                if not isinstance(r, dict):
                    continue
                scope = r.get('scope', 'user')
                if scope in ('project', 'local'):
                    if r.get('projectPath') != qual:
                        continue
                    out.append({'name': name, 'scope': 'project'})
                else:
                    out.append({'name': name, 'scope': 'user'})
    elif fmt == 'piPackagesJson':
        for p in doc.get('packages') or []:
            s = p if isinstance(p, str) else p.get('source') if isinstance(p, dict) else None
            if isinstance(s, str) and '://' not in s and '?' not in s and '#' not in s:
                out.append({'name': s})
    else:
        key = {'tomlPlugins': 'plugins', 'tomlMcpServers': 'mcp_servers', 'yamlMcpServers': 'mcp'}.get(fmt, 'mcpServers')
        node = doc
        if fmt == 'claudeJsonMcp' and qual:
            node = (doc.get('projects') or {}).get(qual) or {}
        servers = node.get(key) if isinstance(node, dict) else None
        if isinstance(servers, dict):
            for name, value in servers.items():
                if isinstance(value, dict):
                    out.append({'name': name})
    line = json.dumps({'vlxEntries': out}, ensure_ascii=True)
    if len(line) > 131072:
        raise ValueError('too long')
    print(line)
try:
    main()
except Exception:
    print('###VLX_ERROR')
)PY";

// Each listed name as one JSON string: a name that looks like a marker
// line cannot open or close a section.
constexpr std::string_view kJsonStringPerLine =
    R"SH( | sed -e 's/\\/\\\\/g' -e 's/"/\\"/g' -e 's/	/\\t/g' -e 's/^/"/' -e 's/$/"/')SH";

std::string sectionOpen(std::size_t index) {
  return "printf '\\n%s\\n' '" + std::string(kSectionMarker) + std::to_string(index) + "'";
}

std::string sourceCommand(const AgentExtensionSource& source) {
  const std::string at = extensionPathExpression(source.path);
  switch (source.format) {
    case AgentExtensionFormat::skillDirectory:
      return "(cd " + at + " 2>/dev/null && find -L . -mindepth 1 -maxdepth 8 \\( -name '.*' -prune \\) -o "
             "-name SKILL.md -type f -exec dirname {} \\;) 2>/dev/null | sed 's|^./||' | sort" +
             std::string(kJsonStringPerLine);
    case AgentExtensionFormat::entryDirectory:
      return "find -L " + at + " -mindepth 1 -maxdepth 1 -type d -exec basename {} \\; 2>/dev/null | "
             "grep -v \"^\\.\"" + std::string(kJsonStringPerLine) + " || true";
    case AgentExtensionFormat::instructionFile:
      return "[ -f " + at + " ] && wc -lc < " + at + " 2>/dev/null || true";
    case AgentExtensionFormat::noteDirectory:
      return "[ -d " + at + " ] && ls -A " + at + " 2>/dev/null | wc -l || true";
    default:
      return "[ ! -f " + at + " ] || { python3 -c " + shellQuote(kReader) + " " + at + " " +
             shellQuote(enumName(source.format)) + " " + shellQuote(source.qualifier.value_or("")) +
             " 2>/dev/null || printf \"\\n%s\\n\" \"" + std::string(kErrorMarker) + "\"; }";
  }
}

std::string lastPart(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

std::optional<long long> integerOf(std::string_view text) {
  const auto value = parseDecimalInt64(text);
  return value ? std::optional<long long>(*value) : std::nullopt;
}

std::optional<std::string> jsonStringOf(std::string_view line) {
  if (!line.starts_with('"')) return std::nullopt;
  try {
    const Json value = parseJson(line);
    if (value.is_string()) return value.get<std::string>();
  } catch (const AppError&) {
    // Not one string: a name cut by a line break in it, left out.
  }
  return std::nullopt;
}

}  // namespace

std::string extensionPathExpression(std::string_view path) {
  if (path.starts_with("~/")) return "\"$HOME\"" + shellQuote(path.substr(1));
  if (path.starts_with("%WIN%/")) return "\"$VLXWIN\"" + shellQuote(path.substr(5));
  return shellQuote(path);
}

std::string humanBytes(long long bytes) {
  char text[32];
  if (bytes < 1024) return std::to_string(bytes) + " B";
  if (bytes < 1048576) {
    std::snprintf(text, sizeof text, "%.1f KB", static_cast<double>(bytes) / 1024);
  } else {
    std::snprintf(text, sizeof text, "%.1f MB", static_cast<double>(bytes) / 1048576);
  }
  return text;
}

std::string agentExtensionsProbeCommand(const std::vector<AgentExtensionSource>& sources) {
  std::string script =
      "VLXWIN=\"\"\n"
      "if [ -L \"$HOME/.vessalink\" ]; then\n"
      "  vlxt=$(readlink \"$HOME/.vessalink\" 2>/dev/null || echo \"\")\n"
      "  case \"$vlxt\" in /mnt/*) VLXWIN=$(dirname \"$vlxt\");; esac\n"
      "fi\n"
      "printf '\\n%s\\n' \"" + std::string(kWindowsHomeMarker) + " $VLXWIN\"\n";
  for (std::size_t i = 0; i < sources.size(); ++i) {
    script += sectionOpen(i) + "\n";
    if (sources[i].root == AgentExtensionRoot::windows) {
      script += "if [ -n \"$VLXWIN\" ]; then\n" + sourceCommand(sources[i]) + "\nfi\n";
    } else {
      script += sourceCommand(sources[i]) + "\n";
    }
  }
  script += "printf '\\n%s\\n' '" + std::string(kDoneMarker) + "'\n";
  return script;
}

AgentExtensionInventory parseAgentExtensionsProbe(std::string_view output,
                                                  const std::vector<AgentExtensionSource>& sources) {
  std::map<std::size_t, std::string> sections;
  std::optional<std::size_t> open;
  std::string windowsHome;
  bool sawDone = false, sawError = false, sawWindowsHome = false;
  forEachLine(output, [&](std::string_view line) {
    const std::string_view trimmed = trimAsciiSpace(line);
    if (trimmed == kDoneMarker) sawDone = true;
    if (trimmed == kErrorMarker) sawError = true;
    if (line.starts_with(kSectionMarker)) {
      const auto number = integerOf(trimAsciiSpace(line.substr(kSectionMarker.size())));
      open = number && *number >= 0 ? std::optional<std::size_t>(static_cast<std::size_t>(*number)) : std::nullopt;
      if (open) sections[*open];
    } else if (line.starts_with(kWindowsHomeMarker) || trimmed == kDoneMarker) {
      if (!sawWindowsHome && line.starts_with(std::string(kWindowsHomeMarker) + " ")) {
        windowsHome = std::string(trimAsciiSpace(line.substr(kWindowsHomeMarker.size() + 1)));
        sawWindowsHome = true;
      }
      open.reset();
    } else if (open) {
      sections[*open] += std::string(line) + "\n";
    }
  });

  AgentExtensionInventory inventory;
  inventory.complete = sawDone && !sawError;
  for (const auto& [index, section] : sections) {
    if (index >= sources.size() || trimAsciiSpace(section).empty()) continue;
    const auto& source = sources[index];
    std::string basePath = source.path;
    if (basePath.starts_with("%WIN%") && !windowsHome.empty()) basePath = windowsHome + basePath.substr(5);
    auto add = [&](std::string name, std::string path, std::optional<std::string> detail,
                   AgentExtensionScope scope) {
      if (name.empty()) return;
      const bool projectOwned = scope == AgentExtensionScope::project &&
                                (source.format == AgentExtensionFormat::claudeJsonMcp ||
                                 source.format == AgentExtensionFormat::claudePluginsJson);
      inventory.items.push_back({source.kind, std::move(name), std::move(path), source.harnesses, scope, source.root,
                                 std::move(detail), projectOwned ? source.qualifier : std::nullopt});
    };
    const std::string_view body = trimAsciiSpace(section);
    if (body.starts_with("{\"vlxEntries\":")) {
      try {
        const Json decoded = parseJson(body.substr(0, body.find('\n')));
        const auto entries = decoded.find("vlxEntries");
        if (entries == decoded.end() || !entries->is_array()) continue;
        for (const auto& entry : *entries) {
          const auto name = entry.is_object() ? entry.find("name") : entry.end();
          if (!entry.is_object() || name == entry.end() || !name->is_string()) break;
          std::string text = name->get<std::string>();
          std::optional<std::string> detail;
          const bool splitsMarketplace = source.format == AgentExtensionFormat::claudePluginsJson ||
                                         source.format == AgentExtensionFormat::tomlPlugins;
          if (const std::size_t at = text.find('@', 1); splitsMarketplace && at != std::string::npos) {
            detail = text.substr(at + 1);
            text.resize(at);
          }
          const auto scope = entry.find("scope");
          const bool project = scope != entry.end() && scope->is_string() && scope->get<std::string>() == "project";
          add(std::move(text), basePath, std::move(detail), project ? AgentExtensionScope::project : source.scope);
        }
      } catch (const AppError&) {
        // A broken section drops the rest of itself only.
      }
      continue;
    }
    switch (source.format) {
      case AgentExtensionFormat::skillDirectory:
      case AgentExtensionFormat::entryDirectory:
        forEachLine(body, [&](std::string_view line) {
          const auto listed = jsonStringOf(trimAsciiSpace(line));
          if (listed && !listed->empty()) add(lastPart(*listed), basePath + "/" + *listed, std::nullopt, source.scope);
        });
        break;
      case AgentExtensionFormat::instructionFile: {
        const auto parts = splitAsciiSpace(body);
        if (parts.size() < 2) break;
        const auto lines = integerOf(parts[0]);
        const auto bytes = integerOf(parts[1]);
        if (!lines || !bytes || *bytes == 0) break;
        add(lastPart(source.path), basePath, std::to_string(*lines) + " lines \u00b7 " + humanBytes(*bytes),
            source.scope);
        break;
      }
      case AgentExtensionFormat::noteDirectory: {
        const auto count = integerOf(body);
        if (!count || *count == 0) break;
        add(source.qualifier.value_or(lastPart(source.path)), basePath, std::to_string(*count) + " notes",
            source.scope);
        break;
      }
      default:
        break;
    }
  }
  return inventory;
}

}  // namespace vessa
