#include "domain/host_sessions/session_list_role.h"

#include <array>

namespace vessa {

namespace {

constexpr std::array<SessionListRole, 4> kRoles{SessionListRole::none, SessionListRole::starred,
                                                SessionListRole::followUp, SessionListRole::pinned};

}  // namespace

std::string_view enumName(SessionListRole role) {
  switch (role) {
    case SessionListRole::none: return "none";
    case SessionListRole::starred: return "starred";
    case SessionListRole::followUp: return "followUp";
    case SessionListRole::pinned: return "pinned";
  }
  return "none";
}

std::string toString(SessionListRole role) { return "SessionListRole." + std::string(enumName(role)); }

SessionListRole parseSessionListRole(const Json& stored, bool legacyStarred) {
  if (stored.is_string()) {
    const auto& name = stored.get_ref<const std::string&>();
    for (const SessionListRole role : kRoles) {
      if (name == enumName(role)) return role;
    }
  }
  return legacyStarred ? SessionListRole::starred : SessionListRole::none;
}

}  // namespace vessa
