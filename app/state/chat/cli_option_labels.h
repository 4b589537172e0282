#pragma once

// Permission, sandbox and approval values in words, for the launcher's
// pills, the chat footer and the switch sheets. A value without a label of
// its own is shown as it stands (Antigravity's: humanised).

#include <string>
#include <string_view>

namespace vessa {

class AppLocalizations;

std::string claudePermissionLabel(const AppLocalizations& texts, std::string_view value);
std::string codexSandboxLabel(const AppLocalizations& texts, std::string_view value);
std::string codexApprovalLabel(const AppLocalizations& texts, std::string_view value);
// "Workspace · On request"; the sandbox alone without an approval.
std::string codexPermissionLabel(const AppLocalizations& texts, std::string_view sandbox, std::string_view approval);
std::string grokPermissionLabel(const AppLocalizations& texts, std::string_view value);
std::string grokSandboxProfileLabel(const AppLocalizations& texts, std::string_view value);
// Empty for no sandbox ("off"), else "Workspace sandbox".
std::string grokSandboxLabel(const AppLocalizations& texts, std::string_view value);
std::string ompPermissionLabel(const AppLocalizations& texts, std::string_view value);
std::string antigravityPermissionLabel(const AppLocalizations& texts, std::string_view value);

}  // namespace vessa
