#include "domain/discovery/discovery_output.h"

#include <algorithm>

namespace vessa {
namespace {

// Offsets (line start, after its line feed) of the lines that are exactly `marker`.
std::vector<std::pair<std::size_t, std::size_t>> markerLines(std::string_view text, std::string_view marker,
                                                             bool lineFeedOptionalAtEnd) {
  std::vector<std::pair<std::size_t, std::size_t>> found;
  std::size_t at = 0;
  while ((at = text.find(marker, at)) != std::string_view::npos) {
    const std::size_t after = at + marker.size();
    const bool lineStart = at == 0 || text[at - 1] == '\n';
    const bool lineEnd = after < text.size() ? text[after] == '\n' : lineFeedOptionalAtEnd;
    if (lineStart && lineEnd) found.emplace_back(at, std::min(after + 1, text.size()));
    at = after;
  }
  return found;
}

}  // namespace

std::string_view lineAt(std::string_view text, std::size_t start, std::size_t* next) {
  std::size_t end = text.find('\n', start);
  if (end == std::string_view::npos) end = text.size();
  *next = end + 1;
  return text.substr(start, end - start);
}

std::pair<std::string_view, std::string_view> splitAtMarker(std::string_view text, std::string_view marker,
                                                            bool lineFeedOptionalAtEnd) {
  const auto found = markerLines(text, marker, lineFeedOptionalAtEnd);
  if (found.empty()) return {text, {}};
  const std::size_t afterEnd = found.size() > 1 ? found[1].first : text.size();
  return {text.substr(0, found[0].first), text.substr(found[0].second, afterEnd - found[0].second)};
}

std::vector<std::string_view> sectionsAfter(std::string_view output, std::string_view prefix) {
  std::vector<std::size_t> starts;
  std::size_t at = 0;
  while ((at = output.find(prefix, at)) != std::string_view::npos) {
    if (at == 0 || output[at - 1] == '\n') starts.push_back(at);
    at += prefix.size();
  }
  std::vector<std::string_view> sections;
  sections.reserve(starts.size());
  for (std::size_t i = 0; i < starts.size(); ++i) {
    const std::size_t begin = starts[i] + prefix.size();
    const std::size_t end = i + 1 < starts.size() ? starts[i + 1] - 1 : output.size();
    sections.push_back(output.substr(begin, end > begin ? end - begin : 0));
  }
  return sections;
}

bool folderWalkedBefore(std::string_view a, std::string_view b) {
  const std::size_t common = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < common; ++i) {
    if (a[i] == b[i]) continue;
    if (a[i] == '/') return true;
    if (b[i] == '/') return false;
    return static_cast<unsigned char>(a[i]) < static_cast<unsigned char>(b[i]);
  }
  return a.size() < b.size();
}

std::string walkOrderKey(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  const std::size_t folderSize = slash == std::string_view::npos ? 0 : slash;
  std::string key;
  key.reserve(path.size() + 1);
  for (std::size_t i = 0; i < folderSize; ++i) key.push_back(path[i] == '/' ? '\x01' : path[i]);
  key.push_back('\0');
  key.append(path.substr(slash == std::string_view::npos ? 0 : slash + 1));
  return key;
}

const Json* jsonMember(const Json& object, const char* key) {
  if (!object.is_object()) return nullptr;
  const auto found = object.find(key);
  return found == object.end() || found->is_null() ? nullptr : &*found;
}

bool jsonEqualsText(const Json& object, const char* key, std::string_view text) {
  const Json* value = jsonMember(object, key);
  return value && value->is_string() && value->get_ref<const std::string&>() == text;
}

std::optional<Instant> isoLocal(const Json* value) {
  if (!value) return std::nullopt;
  const std::string text = value->is_string() ? value->get<std::string>() : value->dump();
  const auto parsed = Instant::parseIso8601(text);
  return parsed ? std::optional<Instant>(parsed->toLocal()) : std::nullopt;
}

std::int64_t runningTaskCount(const ChatSessionData& chat) {
  if (chat.runningBackgroundCount && chat.runningSubagentCount) {
    return *chat.runningBackgroundCount + *chat.runningSubagentCount;
  }
  const auto [background, subagents] = countRunningFooterTools(*chat.blocks);
  return chat.runningBackgroundCount.value_or(background) + chat.runningSubagentCount.value_or(subagents);
}

void setFetchedActivity(AgentSessionRef& ref, const SessionActivity& activity, const ExchangeSignals& signals) {
  const auto anchor = exchangeAnchorOf(signals.lastPromptAt, signals.lastReplyAt);
  ref.activityState = activity.state;
  ref.activityAt = activity.at;
  ref.activityReason = activity.reason;
  ref.replyPreview = activity.replyPreview;
  ref.lastPromptAt = signals.lastPromptAt;
  ref.lastReplyAt = signals.lastReplyAt;
  ref.activityAnchorAt = anchor ? std::optional<Instant>(anchor->at) : activity.anchorAt;
  ref.activityAnchorIsReply = anchor ? anchor->isReply : activity.anchorIsReply;
}

}  // namespace vessa
