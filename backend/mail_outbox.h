#pragma once

// The stand-in sends no real mail: every message lands in the outbox table,
// in outbox.txt in the data directory, and in one log line, where a person
// signing in on this machine reads their code.

#include <string>
#include <string_view>

#include "backend/backend.h"

namespace vessa::backend {

void sendMail(Backend& backend, std::string_view to, std::string_view kind, std::string_view subject,
              std::string_view body);

}  // namespace vessa::backend
