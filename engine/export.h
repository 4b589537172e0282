#pragma once

// The library is built with hidden visibility; only what carries this is
// reachable from the executable and the application library.
#define VESSA_ENGINE_EXPORT __attribute__((visibility("default")))
