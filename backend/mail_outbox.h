#pragma once

// The stand-in sends no real mail: every message lands in the outbox table
// and in outbox.txt in the data directory (owner-only), where a person
// signing in on this machine reads their code. The log gets one line per
// mail without the code, since logs are read and copied more freely.

#include <string>
#include <string_view>

#include "backend/backend.h"

namespace vessa::backend {

// A non-empty `code` ends the mail's subject after ": ".
void sendMail(Backend& backend, std::string_view to, std::string_view kind, std::string_view subject,
              std::string_view body, std::string_view code = {});

}  // namespace vessa::backend
