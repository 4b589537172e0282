/*
 * Reads an href into one of the link targets and later hands that target to the matching opener.
 * linkDestinationOf tries the app's own prefixes first, then web addresses, anchors and finally
 * plain paths; openMarkdownLink performs the jump or the callback and reports whether it found one
 * to call.
 */
#include "state/timeline/link_opening.h"

#include <glib.h>

#include <cstdint>
#include <limits>

#include "core/text/ascii_text.h"
#include "core/memory/gobject_ptr.h"
#include "core/text/regex.h"
#include "domain/chat_links/file_path_link.h"
#include "state/markdown/markdown_link_style.h"

namespace vessa {
namespace {

constexpr std::string_view taskPrefix = "vessatask:";

// A line that is absent, negative or above the int range becomes none, so the path still opens,
// without a line.
std::optional<int> lineOf(std::optional<std::int64_t> line) {
  if (!line || *line < 0 || *line > std::numeric_limits<int>::max()) return std::nullopt;
  return static_cast<int>(*line);
}

// A path the scanners know keeps their reading; any other text still opens,
// with a trailing ":line" (":column") taken off when there is one.
LinkPathTarget pathTargetOf(std::string_view text) {
  if (auto segment = matchWholeFilePath(text)) return {segment->path, lineOf(segment->line)};
  static const Regex withLine(R"(^(.*?):(\d+)(?::\d+)?\z)", RegexOptions{.dotAll = true});
  if (auto match = withLine.match(text)) {
    std::optional<int> line;
    if (auto digits = match->group(2)) line = lineOf(parseDecimalInt64(*digits));
    return {std::string(*match->group(1)), line};
  }
  return {std::string(text), std::nullopt};
}

bool isWebAddress(const std::string& href) {
  // Parsing without a base fails for an href that has no scheme, so relative paths and "#" anchors
  // end here with false.
  const GUriPtr uri(g_uri_parse(href.c_str(), G_URI_FLAGS_NONE, nullptr));
  if (!uri) return false;
  // GLib answers the scheme in lower case.
  const std::string_view scheme = g_uri_get_scheme(uri.get());
  const char* host = g_uri_get_host(uri.get());
  return (scheme == "http" || scheme == "https") && host != nullptr && *host != '\0';
}

}  // namespace

LinkDestination linkDestinationOf(std::string_view href) {
  // The result is dereferenced unchecked: vessaFilePathHref must answer a value for this prefix.
  if (href.starts_with("vessapath:")) return pathTargetOf(*vessaFilePathHref(href));
  if (href.starts_with(taskPrefix)) {
    if (href.size() == taskPrefix.size()) return std::monostate{};
    return LinkTaskTarget{std::string(href.substr(taskPrefix.size()))};
  }
  const std::string whole(href);
  // Web addresses come before the path reading, which takes what is left.
  if (isWebAddress(whole)) return LinkWebTarget{whole};
  if (href.starts_with('#')) return LinkAnchorTarget{std::string(href.substr(1))};
  if (auto path = vessaFilePathHref(href)) return pathTargetOf(*path);
  return std::monostate{};
}

bool openMarkdownLink(const LinkDestination& target, const FilePathLinkCallbacks* scope,
                      std::optional<FileDockGeometry> geometry,
                      const std::function<void(const std::string& id)>& jumpToAnchor) {
  // Anchors are handled before the scope check because they need no scope.
  if (const auto* anchor = std::get_if<LinkAnchorTarget>(&target)) {
    if (!jumpToAnchor) return false;
    jumpToAnchor(anchor->id);
    return true;
  }
  if (scope == nullptr) return false;
  if (const auto* path = std::get_if<LinkPathTarget>(&target)) {
    if (!scope->openPath || path->path.empty()) return false;
    FilePathOpenOptions options;
    options.geometry = geometry;
    scope->openPath(path->path, path->line, options);
    return true;
  }
  if (const auto* task = std::get_if<LinkTaskTarget>(&target)) {
    if (!scope->openTask) return false;
    scope->openTask(task->taskId);
    return true;
  }
  if (const auto* web = std::get_if<LinkWebTarget>(&target)) {
    if (!scope->openWebLink) return false;
    scope->openWebLink(web->uri);
    return true;
  }
  return false;
}

}  // namespace vessa
