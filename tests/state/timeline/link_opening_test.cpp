#include "state/timeline/link_opening.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vessa {
namespace {

std::string describe(const LinkDestination& target) {
  if (const auto* path = std::get_if<LinkPathTarget>(&target)) {
    return "path " + path->path + (path->line ? " @" + std::to_string(*path->line) : "");
  }
  if (const auto* task = std::get_if<LinkTaskTarget>(&target)) return "task " + task->taskId;
  if (const auto* web = std::get_if<LinkWebTarget>(&target)) return "web " + web->uri;
  if (const auto* anchor = std::get_if<LinkAnchorTarget>(&target)) return "anchor " + anchor->id;
  return "nothing";
}

TEST(LinkOpening, every_href_form_leads_where_its_kind_says) {
  struct Case {
    std::string href;
    std::string target;
  };
  const std::vector<Case> cases = {
      {"vessapath:~/proj/notes.md", "path ~/proj/notes.md"},
      {"vessapath:src/main.rs:42:7", "path src/main.rs @42"},
      // Not a path the scanner takes whole: the line pattern still applies.
      {"vessapath:My Notes/to do.txt:42:7", "path My Notes/to do.txt @42"},
      {"vessapath:weird name", "path weird name"},
      {"vessapath:a.txt:99999999999999999999", "path a.txt"},
      {"vessatask:task-abc1-x9", "task task-abc1-x9"},
      {"vessatask:", "nothing"},
      {"https://example.org/a?b=1#c", "web https://example.org/a?b=1#c"},
      {"HTTP://EXAMPLE.ORG/", "web HTTP://EXAMPLE.ORG/"},
      {"#install-steps", "anchor install-steps"},
      {"docs/guide.md", "path docs/guide.md"},
      {"/etc/hosts:3", "path /etc/hosts @3"},
      {"mailto:someone@example.org", "nothing"},
      {"javascript:alert(1)", "nothing"},
      {"file:///etc/passwd", "nothing"},
      {"ftp://example.org/x", "nothing"},
      {"https://", "nothing"},
      {"", "nothing"},
  };
  for (const auto& c : cases) EXPECT_EQ(describe(linkDestinationOf(c.href)), c.target) << c.href;
}

class RecordingScope {
 public:
  FilePathLinkCallbacks all() {
    FilePathLinkCallbacks callbacks;
    callbacks.openPath = [this](const std::string& path, std::optional<int> line, const FilePathOpenOptions& options) {
      std::string geometry = !options.geometry                            ? "none"
                             : *options.geometry == FileDockGeometry::sheet ? "sheet"
                                                                            : "stack";
      calls.push_back("path " + path + " " + (line ? std::to_string(*line) : "-") + " " + geometry);
    };
    callbacks.openTask = [this](const std::string& id) { calls.push_back("task " + id); };
    callbacks.openWebLink = [this](const std::string& uri) { calls.push_back("web " + uri); };
    callbacks.openRollout = [this](const std::string& id) { calls.push_back("rollout " + id); };
    return callbacks;
  }
  std::vector<std::string> calls;
};

TEST(LinkOpening, opens_through_the_scope_and_does_nothing_without_one_or_its_opener) {
  RecordingScope recording;
  const auto scope = recording.all();
  std::vector<std::string> anchors;
  auto jump = [&](const std::string& id) { anchors.push_back(id); };
  auto open = [&](const std::string& href, const FilePathLinkCallbacks* in,
                  std::optional<FileDockGeometry> geometry = std::nullopt) {
    return openMarkdownLink(linkDestinationOf(href), in, geometry, jump);
  };
  EXPECT_TRUE(open("vessapath:~/proj/notes.md", &scope));
  EXPECT_TRUE(open("vessapath:src/a.rs:3", &scope, FileDockGeometry::stack));
  EXPECT_TRUE(open("vessatask:task-abc1-x9", &scope));
  EXPECT_TRUE(open("https://example.org/", &scope));
  for (const char* href : {"mailto:a@example.org", "javascript:alert(1)", "file:///etc/passwd"}) {
    EXPECT_FALSE(open(href, &scope)) << href;
  }
  EXPECT_EQ(recording.calls, (std::vector<std::string>{"path ~/proj/notes.md - none", "path src/a.rs 3 stack",
                                                       "task task-abc1-x9", "web https://example.org/"}));

  recording.calls.clear();
  for (const char* href : {"vessapath:a.txt", "vessatask:task-ab-cd", "https://example.org/", "docs/a.md"}) {
    EXPECT_FALSE(open(href, nullptr)) << href;
  }
  FilePathLinkCallbacks pathsOnly;
  pathsOnly.openPath = scope.openPath;
  EXPECT_FALSE(open("vessatask:task-ab-cd", &pathsOnly));
  EXPECT_FALSE(open("https://example.org/", &pathsOnly));
  EXPECT_TRUE(recording.calls.empty());

  // Anchors jump in the view, scope or not.
  EXPECT_TRUE(open("#usage", nullptr));
  EXPECT_EQ(anchors, std::vector<std::string>{"usage"});
}

}  // namespace
}  // namespace vessa
