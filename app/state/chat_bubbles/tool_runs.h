#pragma once

// The folding rule is pure and lives with the chat model; views that reach it
// through the bubble folder keep building.
#include "domain/chat/tool_runs.h"
