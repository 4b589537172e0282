#pragma once

// The command lines that start a new agent session, built from the
// launcher's remembered choices. Values pass through shellQuoteMinimal;
// blank choices are left out.

#include <optional>
#include <string>
#include <string_view>

#include "domain/chat/chat_models.h"
#include "domain/launcher/new_session_defaults.h"
#include "domain/settings/device_prefs_enums.h"

namespace vessa {

std::string claudeAgentInvocation(std::string_view sessionId, const NewSessionDefaults& defaults, bool zai = false);
std::string codexAgentInvocation(const NewSessionDefaults& defaults, bool deepseek = false);
std::string grokAgentInvocation(const NewSessionDefaults& defaults, const std::optional<std::string>& sessionId);
// The first prompt goes in with "-i".
std::string antigravityAgentInvocation(const NewSessionDefaults& defaults, std::string_view prompt);

std::string claudeLaunchCommand(std::string_view sessionId, const NewSessionDefaults& defaults, bool zai);
std::string codexLaunchCommand(const NewSessionDefaults& defaults, bool deepseek);
std::string grokLaunchCommand(const NewSessionDefaults& defaults, Brightness brightness,
                              const std::optional<std::string>& sessionId);
std::string antigravityLaunchCommand(const NewSessionDefaults& defaults, std::string_view prompt);
// A prompt starting with "-" is preceded by "--", so the CLI takes it as text.
std::string piLaunchCommand(std::string_view approvalMode, std::string_view effort, PiFlavor flavor,
                            std::string_view model, const std::optional<std::string>& sessionId,
                            const std::optional<std::string>& prompt = std::nullopt);

// The line shown under the launcher's prompt field and offered for copying
// when a launch fails; none for a terminal or custom kind without command.
std::optional<std::string> launchCommandPreview(Brightness brightness, const NewSessionDefaults& defaults,
                                                NewSessionKind kind, PiFlavor piFlavor, std::string_view prompt,
                                                std::string_view sessionId, bool includeSessionId = true);

}  // namespace vessa
