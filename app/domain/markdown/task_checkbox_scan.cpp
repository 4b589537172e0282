/*
 * Parses the markdown and walks its node tree with an explicit stack, numbering checkboxes as
 * their items are entered and recording those numbers again as the items are left. The first order
 * indexes the ticked states, the second is the render order. Results are shared and immutable, so
 * one handed out stays valid after the cache drops it.
 */
#include "domain/markdown/task_checkbox_scan.h"

#include <deque>
#include <utility>

#include "domain/markdown/chat_markdown_extension_set.h"
#include "domain/markdown/markdown_parser.h"

namespace vessa {

namespace {

constexpr std::size_t kCacheSize = 8;

const std::shared_ptr<const TaskCheckboxScan>& emptyScan() {
  static const auto empty = std::make_shared<const TaskCheckboxScan>();
  return empty;
}

std::shared_ptr<const TaskCheckboxScan> scan(std::string_view markdown) {
  // No box without its brackets; a long text without one needs no parse.
  if (markdown.find("[ ]") == std::string_view::npos && markdown.find("[x]") == std::string_view::npos &&
      markdown.find("[X]") == std::string_view::npos) {
    return emptyScan();
  }
  const std::vector<MarkdownNode> nodes = parseMarkdown(markdown, buildChatMarkdownExtensionSet());
  TaskCheckboxScan result;
  // Depth counts the lists around a node; a task item's number goes to the
  // render order once everything nested in it has been walked.
  struct Step {
    const MarkdownNode* node;
    int depth;
    int task;  // -1: enter the node; otherwise: the item's number, on leaving it
  };
  std::vector<Step> pending;
  // Pushed in reverse, so that the stack pops the nodes in document order.
  for (auto it = nodes.rbegin(); it != nodes.rend(); ++it) pending.push_back({&*it, 0, -1});
  while (!pending.empty()) {
    const Step step = pending.back();
    pending.pop_back();
    if (step.task >= 0) {
      result.renderOrder.push_back(step.task);
      continue;
    }
    const MarkdownNode& node = *step.node;
    if (!node.isElement()) continue;
    if (node.tag == "li" && step.depth > 0 && !node.children.empty()) {
      const MarkdownNode& first = node.children.front();
      const std::string* type = first.isElement() ? first.attribute("type") : nullptr;
      if (type && *type == "checkbox") {
        const int number = static_cast<int>(result.ticked.size());
        // The attribute's presence alone means ticked; its value is not read.
        result.ticked.push_back(first.attribute("checked") != nullptr);
        // Pushed before the children, this step is popped after all of them. If item 0 holds item
        // 1 and item 2 follows, the render order is 1, 0, 2.
        pending.push_back({step.node, step.depth, number});
      }
    }
    const int depth = step.depth + (node.tag == "ul" || node.tag == "ol" ? 1 : 0);
    const auto& children = node.isVessaLink() ? node.linkContent : node.children;
    for (auto it = children.rbegin(); it != children.rend(); ++it) pending.push_back({&*it, depth, -1});
  }
  if (result.ticked.empty()) return emptyScan();
  return std::make_shared<const TaskCheckboxScan>(std::move(result));
}

}  // namespace

std::shared_ptr<const TaskCheckboxScan> scanRenderedTaskCheckboxes(std::string_view markdown) {
  static std::deque<std::pair<std::string, std::shared_ptr<const TaskCheckboxScan>>> cache;
  for (const auto& [text, result] : cache) {
    if (text == markdown) return result;
  }
  auto result = scan(markdown);
  // The front is the entry inserted first, even if it was found again since.
  if (cache.size() >= kCacheSize) cache.pop_front();
  cache.emplace_back(std::string(markdown), result);
  return result;
}

}  // namespace vessa
