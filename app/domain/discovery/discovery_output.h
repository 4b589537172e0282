#pragma once

// Reading the output of discovery scripts: the walk order of listed files and
// the JSON fields every agent's parser looks at, besides the lines, marker
// splits and sections of any host output.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/instant.h"
#include "core/text/json.h"
#include "domain/chat/chat_models.h"
#include "domain/discovery/agent_session_ref.h"
#include "domain/discovery/session_activity.h"
#include "domain/host_output/marker_output.h"

namespace vessa {

// The order in which a walk that lists each folder's files by name, then
// enters its subfolders by name, meets two folders: a folder before what
// lies in it. Files of one folder go by name.
bool folderWalkedBefore(std::string_view a, std::string_view b);
// Keys whose byte order is that walk's order of the paths: the folder with
// each separator made \x01, then \0, then the name.
std::string walkOrderKey(std::string_view path);

// A member that is present and not null.
const Json* jsonMember(const Json& object, const char* key);
bool jsonEqualsText(const Json& object, const char* key, std::string_view text);
// The value as text (a number's digits) parsed as ISO 8601, as local time.
std::optional<Instant> isoLocal(const Json* value);

// Running background tasks plus sub-agents, counted from the footer tools
// when the parser did not carry the counts.
std::int64_t runningTaskCount(const ChatSessionData& chat);

// The activity and exchange instants of a fetched session; the anchor is
// the later exchange (a reply on a tie), else the activity's own.
void setFetchedActivity(AgentSessionRef& ref, const SessionActivity& activity, const ExchangeSignals& signals);

}  // namespace vessa
