#include "domain/agent_cli/hook_host_scripts.h"

#include "domain/agent_cli/agent_path_prefix.h"
#include "domain/agent_cli/hook_config.h"

namespace vessa {

std::string readHookFileScript(std::string_view path) {
  return "p=" + hookPathExpression(path) + "; if [ -f \"$p\" ]; then cat \"$p\"; else printf %s " +
         std::string(kHookFileMissingMarker) + "; fi";
}

std::optional<std::string> parseReadHookFile(std::string output) {
  if (output == kHookFileMissingMarker) return std::nullopt;
  return output;
}

std::string writeHookFileScript(std::string_view path, std::string_view directory) {
  // The directory is made under umask 077: 177 would leave it unsearchable.
  return "p=" + hookPathExpression(path) + "; d=" + hookPathExpression(directory) +
         "; (umask 077; mkdir -p \"$d\") || exit 1; umask 177; "
         "if [ -L \"$p\" ] || [ -L \"$p.vessalink-bak\" ]; then printf '%s\\n' '" +
         std::string(kHookFileLinkMarker) +
         "'; exit 0; fi; "
         "if [ -f \"$p\" ] && [ ! -e \"$p.vessalink-bak\" ]; then cp -p \"$p\" \"$p.vessalink-bak\" || exit 1; fi; "
         "tmp=$(mktemp \"$p.tmp.XXXXXXXXXX\") || exit 1; "
         "if [ -f \"$p\" ]; then cp -p \"$p\" \"$tmp\" || { rm -f \"$tmp\"; exit 1; }; fi; "
         "cat > \"$tmp\" || { rm -f \"$tmp\"; exit 1; }; "
         "mv -f \"$tmp\" \"$p\" || { rm -f \"$tmp\"; exit 1; }; printf '%s\\n' '" +
         std::string(kHookFileWrittenMarker) + "'";
}

HookFileWrite parseWriteHookFile(std::string_view output) {
  auto hasLine = [&](std::string_view marker) {
    return output.find(std::string(marker) + "\n") != std::string_view::npos;
  };
  if (hasLine(kHookFileLinkMarker)) return HookFileWrite::refusedLink;
  if (hasLine(kHookFileWrittenMarker)) return HookFileWrite::written;
  return HookFileWrite::failed;
}

std::string installHookScriptScript(std::string_view name) {
  const std::string target = "\"$HOME/.vessalink/hooks/\"" + hookPathExpression(name);
  return "mkdir -p \"$HOME/.vessalink/hooks\"; tmp=\"$HOME/.vessalink/hooks/\"" + hookPathExpression(name) +
         "'.tmp.'$$; cat > \"$tmp\" && chmod +x \"$tmp\" && mv \"$tmp\" " + target;
}

std::string hookProgramsCheckScript(std::initializer_list<std::string_view> programs) {
  std::string script = agentPathPrefix();
  for (auto program : programs) script += "command -v " + std::string(program) + " >/dev/null 2>&1 && ";
  return script + "printf ok || printf missing";
}

}  // namespace vessa
