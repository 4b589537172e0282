#pragma once

// The folding rule is pure and lives with the chat model; views that reach it
// through the bubble folder keep building.
#include "domain/timeline/tool_runs.h"
