#pragma once

// Owners of cmark-gfm handles.

#include <cmark-gfm.h>

#include <memory>

#include "core/memory/c_handle.h"

namespace vessa {

using CmarkParserPtr = std::unique_ptr<cmark_parser, ReleaseWith<cmark_parser_free>>;
// A document's root: freeing it frees the whole tree.
using CmarkNodePtr = std::unique_ptr<cmark_node, ReleaseWith<cmark_node_free>>;
using CmarkIterPtr = std::unique_ptr<cmark_iter, ReleaseWith<cmark_iter_free>>;

}  // namespace vessa
