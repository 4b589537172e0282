#pragma once

#include <string>
#include <string_view>

namespace vessa {

// Printed once the answer file is in place under its final name.
inline constexpr std::string_view kHookAnswerWrittenMarker = "###VL_HOOK_ANSWERED";

// The ids the approval hook names its requests by: letters, digits, "_" and
// "-". Nothing else may reach a file name on the host.
bool isHookRequestId(std::string_view requestId);

// The answer the waiting hook reads: {"requestId":...,"behavior":"allow"|"deny"}.
std::string hookApprovalAnswerJson(std::string_view requestId, bool allow);

// Writes standard input to ~/.vessalink/prompts/answers/<requestId>.json
// (0700 directory, 0600 file) through a hidden temporary file and a rename,
// then prints the marker. `requestId` must pass isHookRequestId.
std::string hookApprovalAnswerScript(std::string_view requestId);
bool hookApprovalAnswerWritten(std::string_view output);

}  // namespace vessa
