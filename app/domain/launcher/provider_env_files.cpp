#include "domain/launcher/provider_env_files.h"

#include "core/io/shell_quote.h"
#include "domain/agent_cli/agent_path_prefix.h"
#include "domain/agent_cli/provider_env_sources.h"

namespace vessa {
namespace {

constexpr std::string_view kZaiFolder = "$HOME/.claude/vessalink";
constexpr std::string_view kCodexFolder = "$HOME/.codex/vessalink";

// `folder` is a fixed path of ours, quoted with double quotes so $HOME expands.
HostCommandWithInput privateFileWrite(std::string_view folder, std::string_view name, std::string input) {
  const std::string dir = "\"" + std::string(folder) + "\"";
  const std::string target = "\"" + std::string(folder) + "/" + std::string(name) + "\"";
  std::string command = "mkdir -p " + dir + " && umask 177 && t=$(mktemp " + dir + "/." + std::string(name) +
                        ".XXXXXX) && { cat > \"$t\" && chmod 600 \"$t\" && mv -f \"$t\" " + target +
                        "; } || { rm -f \"${t:-}\"; exit 1; }";
  return {std::move(command), std::move(input)};
}

bool hasLine(std::string_view output, std::string_view line) {
  std::size_t start = 0;
  while (start <= output.size()) {
    std::size_t end = output.find('\n', start);
    if (end == std::string_view::npos) end = output.size();
    std::string_view current = output.substr(start, end - start);
    if (!current.empty() && current.back() == '\r') current.remove_suffix(1);
    if (current == line) return true;
    start = end + 1;
  }
  return false;
}

}  // namespace

HostCommandWithInput zaiEnvFileWrite(std::string_view apiKey, std::string_view baseUrl) {
  return privateFileWrite(kZaiFolder, "zai.env",
                          "export ANTHROPIC_BASE_URL=" + shellQuote(baseUrl) + "\nexport ANTHROPIC_AUTH_TOKEN=" +
                              shellQuote(apiKey) + "\n");
}

HostCommandWithInput deepseekEnvFileWrite(std::string_view apiKey) {
  return privateFileWrite(kCodexFolder, "deepseek.env", "export DEEPSEEK_API_KEY=" + shellQuote(apiKey) + "\n");
}

HostCommandWithInput deepseekModelsFileWrite(std::string catalogue) {
  return privateFileWrite(kCodexFolder, "models.json", std::move(catalogue));
}

std::string zaiEnvProbeCommand() {
  return std::string(kZaiEnvMigration) + "test -f \"" + std::string(kZaiFolder) + "/zai.env\" && printf '%s\\n' " +
         shellQuote(kZaiPresentMarker) + "; true";
}

std::string deepseekEnvProbeCommand() {
  const std::string folder(kCodexFolder);
  return "test -f \"" + folder + "/deepseek.env\" && printf '%s\\n' " + shellQuote(kDeepseekPresentMarker) +
         "; test -f \"" + folder + "/models.json\" && printf '%s\\n' " + shellQuote(kDeepseekModelsPresentMarker) +
         "; true";
}

bool parseZaiEnvProbe(std::string_view output) { return output.find(kZaiPresentMarker) != std::string_view::npos; }

DeepseekEnvFiles parseDeepseekEnvProbe(std::string_view output) {
  return {output.find(kDeepseekPresentMarker) != std::string_view::npos,
          output.find(kDeepseekModelsPresentMarker) != std::string_view::npos};
}

std::string piFlavorProbeCommand() {
  return agentPathPrefix() +
         "pi_ok=0; omp_ok=0; "
         "if command -v pi >/dev/null 2>&1 || [ -x \"$HOME/.local/bin/pi\" ]; then pi_ok=1; fi; "
         "if command -v omp >/dev/null 2>&1 || [ -x \"$HOME/.bun/bin/omp\" ] || [ -x \"$HOME/.local/bin/omp\" ]; "
         "then omp_ok=1; fi; "
         "printf 'pi=%s\\nomp=%s\\n%s\\n' \"$pi_ok\" \"$omp_ok\" " +
         shellQuote(kPiFlavorsMarker);
}

std::optional<PiFlavors> parsePiFlavorProbe(std::string_view output) {
  if (output.find(kPiFlavorsMarker) == std::string_view::npos) return std::nullopt;
  PiFlavors installed;
  if (hasLine(output, "pi=1")) installed.insert(PiFlavor::pi);
  if (hasLine(output, "omp=1")) installed.insert(PiFlavor::omp);
  return installed;
}

PiFlavor resolvePiFlavor(PiFlavor chosen, const std::optional<PiFlavors>& installed) {
  if (installed && installed->size() == 1) return *installed->begin();
  return chosen;
}

bool piFlavorChoiceVisible(const std::optional<PiFlavors>& installed) { return !installed || installed->size() != 1; }

}  // namespace vessa
