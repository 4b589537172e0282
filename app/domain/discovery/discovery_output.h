#pragma once

// Reading the marker-sectioned output of discovery scripts: lines, marker
// splits, sections and the JSON fields every agent's parser looks at.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/base/instant.h"
#include "core/text/json.h"
#include "domain/chat/chat_models.h"
#include "domain/discovery/agent_session_ref.h"
#include "domain/discovery/session_activity.h"

namespace vessa {

std::string_view lineAt(std::string_view text, std::size_t start, std::size_t* next);

template <class OnLine>
void forEachLine(std::string_view text, OnLine&& onLine) {
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t next = 0;
    onLine(lineAt(text, start, &next));
    start = next;
  }
}

// Newest line first; stops when `onLine` returns true.
template <class OnLine>
void forEachLineBackwards(std::string_view text, OnLine&& onLine) {
  std::size_t end = text.size();
  while (end > 0) {
    const std::size_t newline = text.rfind('\n', end - 1);
    const std::size_t start = newline == std::string_view::npos ? 0 : newline + 1;
    if (onLine(text.substr(start, end - start))) return;
    if (newline == std::string_view::npos) return;
    end = newline;
  }
}

// (before the first line that is exactly `marker`, between it and the next
// such line). Without the marker: (the whole text, empty).
std::pair<std::string_view, std::string_view> splitAtMarker(std::string_view text, std::string_view marker,
                                                            bool lineFeedOptionalAtEnd);
// The text after every line-initial `prefix`, each up to the line feed
// before the next one; what precedes the first is dropped.
std::vector<std::string_view> sectionsAfter(std::string_view output, std::string_view prefix);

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
