#include "domain/host_sessions/tmux_launch.h"

#include "core/text/ascii_text.h"
#include "core/io/shell_quote.h"
#include "core/text/text_trim.h"
#include "core/text/utf16.h"
#include "domain/agent_cli/agent_cli_profile.h"
#include "domain/host_output/marker_output.h"
#include "domain/host_sessions/tmux_probes.h"
#include "domain/host_sessions/tmux_session_control.h"

namespace vessa {
namespace {

constexpr std::size_t kSessionIdCharacters = 8;

bool isNameCharacter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
}

std::optional<std::string> presentField(std::string_view field) {
  auto trimmed = trimAsciiSpace(field);
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

std::string launchBufferName(std::string_view sessionName) { return "vclaunch-" + std::string(sessionName); }

}  // namespace

std::string agentSessionName(std::string_view agentSessionId) {
  const auto head = utf16Truncate(agentSessionId, kSessionIdCharacters);
  std::string name = "vc-";
  for (std::size_t i = 0; i < head.size(); ++i) {
    const auto byte = static_cast<unsigned char>(head[i]);
    // One "_" per character: continuation bytes of a UTF-8 sequence add none.
    if ((byte & 0xC0) == 0x80) continue;
    name += isNameCharacter(head[i]) ? head[i] : '_';
  }
  return name;
}

std::string agentSessionOptions(std::string_view quotedName) {
  const std::string name(quotedName);
  return " \\; set -t " + name + " mouse on \\; set -t " + name + " status off";
}

std::string agentLaunchLine(std::string_view launchCommandLine, const std::optional<AgentCliProfile>& profile,
                            const std::optional<std::string>& screenAccessToken) {
  std::string line;
  if (profile) {
    if (auto statement = profileExportStatement(*profile)) line += *statement + "; ";
  }
  if (screenAccessToken) line += "export VESSALINK_SESSION_TOKEN=" + shellQuote(*screenAccessToken) + "; ";
  line += launchCommandLine;
  return line;
}

std::string agentLaunchScript(std::string_view agentLine) {
  return agentPathPrefix() +
         "i=0; while [ \"$(tmux display -p \"#{session_attached}\")\" = 0 ] && [ $i -lt 30 ]; do i=$((i+1)); "
         "sleep 0.1; done; sleep 0.5; " +
         std::string(agentLine);
}

std::string colorSeedCommand(std::string_view sessionName, const std::optional<ColorSeed>& colorSeed) {
  if (!colorSeed) return {};
  const std::string attach =
      "stty cols 220 rows 50; seed_tty=$(tty); ( sleep 6.5; tmux list-clients -t \"$S\" -F '#{client_tty} "
      "#{client_flags}' | while read -r t flags; do if [ \"$t\" = \"$seed_tty\" ]; then case \"$flags\" in "
      "*read-only*) tmux detach-client -t \"$t\";; esac; fi; done ) </dev/null >/dev/null 2>&1 & exec tmux attach "
      "-r -t \"$S\"";
  const auto quotedAttach = shellQuote(attach);
  // util-linux script runs its command with $SHELL, which need not be a
  // POSIX shell.
  return "command -v script >/dev/null 2>&1 && { ( trap '' HUP; export S=" +
         shellQuote(exactSessionTarget(sessionName)) + "; FG=" + shellQuote(colorSeed->foreground) +
         "; BG=" + shellQuote(colorSeed->background) +
         "; if script --version >/dev/null 2>&1; then ATT() { TERM=xterm-256color SHELL=/bin/sh script -q -c " +
         quotedAttach + " /dev/null; }; else ATT() { TERM=xterm-256color script -q /dev/null sh -c " + quotedAttach +
         "; }; fi; { sleep 0.3; printf '\\033]10;%s\\007\\033]11;%s\\007' \"$FG\" \"$BG\"; sleep 6; } | ATT ) "
         "</dev/null >/dev/null 2>&1 & }; ";
}

std::string bufferedLaunchCommand(const std::optional<ColorSeed>& colorSeed, std::string_view sessionName) {
  const auto buffer = shellQuote(launchBufferName(sessionName));
  const std::string typed =
      "export PATH=\"$HOME/.vessalink/bin:$PATH:/opt/homebrew/bin:/usr/local/bin\"; eval \"$(tmux "
      "show-buffer -b " +
      buffer + "; tmux delete-buffer -b " + buffer + ")\"";
  return colorSeedCommand(sessionName, colorSeed) + "tmux load-buffer -b " + buffer + " -; tmux send-keys -t " +
         shellQuote(exactSessionPaneTarget(sessionName)) + " " + shellQuote(typed) + " C-m";
}

HostCommandWithInput ensureAgentSessionCommand(std::string_view launchCommandLine,
                                               const std::optional<ColorSeed>& colorSeed,
                                               const std::optional<std::string>& workingDirectory,
                                               std::string_view sessionName, const AgentLaunchOptions& options) {
  const auto quotedName = shellQuote(sessionName);
  std::string launchLine(launchCommandLine);
  const std::string_view prompt = options.initialPrompt ? trimWhiteSpace(*options.initialPrompt) : std::string_view();
  if (!prompt.empty()) {
    // The prompt is the agent's last argument and never read as an option.
    launchLine += prompt.starts_with('-') ? " -- " : " ";
    launchLine += shellQuote(prompt);
  }
  // A new session is bound before its agent starts: an agent's hook that
  // reports its own id must never be overwritten by the binding.
  const std::string binding = options.binding ? setAgentBindingCommand(*options.binding, sessionName) : ":";
  std::string command = agentPathPrefix() + "if tmux has-session -t " +
                        shellQuote(exactSessionTarget(sessionName)) + " 2>/dev/null; then " + binding +
                        "; else tmux new -d -s " + tmuxFormatQuote(sessionName);
  if (workingDirectory) command += " -c " + tmuxFormatQuote(*workingDirectory);
  command += agentSessionOptions(quotedName) + " && { " + binding + "; " +
             bufferedLaunchCommand(colorSeed, sessionName) + "; }; fi";
  return {std::move(command),
          agentLaunchScript(agentLaunchLine(launchLine, options.profile, options.screenAccessToken))};
}

std::string setAgentBindingCommand(const TmuxAgentBinding& binding, std::string_view sessionName) {
  const auto target = shellQuote(exactSessionPaneTarget(sessionName));
  std::string command = agentPathPrefix();
  bool first = true;
  auto write = [&](std::string_view option, std::string_view value) {
    if (!first) command += "; ";
    first = false;
    command += "tmux set-option -t " + target + " " + std::string(option) + " " + shellQuote(value) + " 2>/dev/null";
  };
  auto writePresent = [&](std::string_view option, const std::optional<std::string>& value) {
    if (value && !value->empty()) write(option, *value);
  };
  write("@vessa_managed", "1");
  write("@vessa_agent", binding.agent);
  writePresent("@vessa_permission", binding.permissionMode);
  writePresent("@vessa_session_id", binding.sessionId);
  writePresent("@vessa_runtime_id", binding.runtimeId);
  writePresent("@vessa_launch_id", binding.launchId);
  writePresent("@vessa_project_path", binding.projectPath);
  writePresent("@vessa_profile_id", binding.profileId);
  writePresent("@vessa_pi_flavor", binding.piFlavor);
  return command;
}

std::string setAgentBindingsCommand(const std::vector<std::pair<std::string, TmuxAgentBinding>>& bindings) {
  if (bindings.empty()) return "true";
  std::string command;
  for (const auto& [name, binding] : bindings) {
    if (!command.empty()) command += "; ";
    command += setAgentBindingCommand(binding, name);
  }
  return command;
}

std::map<std::string, TmuxAgentBinding> parseTmuxAgentBindings(std::string_view probeOutput) {
  std::map<std::string, TmuxAgentBinding> bindings;
  for (auto line : splitText(probeOutput, "\n")) {
    line = trimAsciiSpace(line);
    if (!line.starts_with(kSessionProbeLineMarker)) continue;
    const auto fields = splitText(line.substr(kSessionProbeLineMarker.size()), "|");
    if (fields.size() < 5) continue;
    auto name = presentField(fields[0]);
    auto agent = presentField(fields[1]);
    if (!name || !agent) continue;
    TmuxAgentBinding binding;
    binding.agent = *agent;
    binding.sessionId = presentField(fields[2]);
    binding.runtimeId = presentField(fields[3]);
    binding.launchId = presentField(fields[4]);
    if (fields.size() >= 9) binding.profileId = presentField(fields[8]);
    bindings[*name] = std::move(binding);
  }
  return bindings;
}

}  // namespace vessa
