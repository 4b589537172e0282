#pragma once

// The host files that hold a provider's API key for the Z.ai and DeepSeek
// launches, the DeepSeek model catalogue for Codex, and the probe of which
// Pi CLIs a host has. Keys and file contents travel on standard input,
// never on a command line.

#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "domain/chat/chat_models.h"
#include "domain/host_sessions/host_command.h"

namespace vessa {

inline constexpr std::string_view kZaiPresentMarker = "__VC_ZAI_PRESENT__";
inline constexpr std::string_view kDeepseekPresentMarker = "__VC_DS_PRESENT__";
inline constexpr std::string_view kDeepseekModelsPresentMarker = "__VC_DS_MODELS_PRESENT__";
inline constexpr std::string_view kPiFlavorsMarker = "###PI_FLAVORS_OK";

// Each a private file written whole from standard input: umask 177, a
// temporary file beside the target, then renamed onto it.
HostCommandWithInput zaiEnvFileWrite(std::string_view apiKey, std::string_view baseUrl);
HostCommandWithInput deepseekEnvFileWrite(std::string_view apiKey);
HostCommandWithInput deepseekModelsFileWrite(std::string catalogue);

// Moves an older Z.ai file first, then prints kZaiPresentMarker if there is one.
std::string zaiEnvProbeCommand();
std::string deepseekEnvProbeCommand();

struct DeepseekEnvFiles {
  bool env = false;
  bool models = false;
  bool operator==(const DeepseekEnvFiles&) const = default;
};
bool parseZaiEnvProbe(std::string_view output);
DeepseekEnvFiles parseDeepseekEnvProbe(std::string_view output);

using PiFlavors = std::set<PiFlavor>;
std::string piFlavorProbeCommand();
// None without the marker; "pi=1" and "omp=1" count only as whole lines.
std::optional<PiFlavors> parsePiFlavorProbe(std::string_view output);
// A host with exactly one flavour launches it; otherwise the user's choice,
// which is offered only then.
PiFlavor resolvePiFlavor(PiFlavor chosen, const std::optional<PiFlavors>& installed);
bool piFlavorChoiceVisible(const std::optional<PiFlavors>& installed);

}  // namespace vessa
