#pragma once

// A stable text form of a parsed tree, one node per line, for golden files
// and for reading a tree while debugging.

#include <string>
#include <vector>

#include "domain/markdown/markdown_node.h"

namespace vessa {

// Elements as "<tag name="value" ...>", texts in double quotes with "\n",
// "\"", "\\" and other control bytes escaped; children indented by two
// spaces. A numbered link shows its ordinal ("#0") and its link content.
std::string dumpMarkdownTree(const std::vector<MarkdownNode>& nodes);

}  // namespace vessa
