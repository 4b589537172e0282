#include "domain/launcher/new_session_defaults.h"

#include <algorithm>
#include <array>

#include "core/base/errors.h"
#include "domain/launcher/session_kind_order.h"

namespace vessa {
namespace {

constexpr std::array<std::string_view, 9> kKindNames = {"claude", "codex",  "grok", "zai",        "terminal",
                                                        "custom", "deepseek", "pi", "antigravity"};

enum class FieldType { kind, recentKinds, text, flag, piFlavor };

struct Field {
  const char* key;
  FieldType type;
  std::string NewSessionDefaults::*text = nullptr;
  bool NewSessionDefaults::*flag = nullptr;
};

using D = NewSessionDefaults;
// In payload order.
const Field kFields[] = {
    {"kind", FieldType::kind},
    {"recentKinds", FieldType::recentKinds},
    {"claudeModel", FieldType::text, &D::claudeModel},
    {"claudeEffort", FieldType::text, &D::claudeEffort},
    {"claudePermissionMode", FieldType::text, &D::claudePermissionMode},
    {"claudeProfileId", FieldType::text, &D::claudeProfileId},
    {"codexModel", FieldType::text, &D::codexModel},
    {"codexEffort", FieldType::text, &D::codexEffort},
    {"codexSandbox", FieldType::text, &D::codexSandbox},
    {"codexApprovalPolicy", FieldType::text, &D::codexApprovalPolicy},
    {"codexSearch", FieldType::flag, nullptr, &D::codexSearch},
    {"codexProfileId", FieldType::text, &D::codexProfileId},
    {"grokModel", FieldType::text, &D::grokModel},
    {"grokEffort", FieldType::text, &D::grokEffort},
    {"grokPermissionMode", FieldType::text, &D::grokPermissionMode},
    {"antigravityModel", FieldType::text, &D::antigravityModel},
    {"antigravityPermissionMode", FieldType::text, &D::antigravityPermissionMode},
    {"piFlavor", FieldType::piFlavor},
    {"piModel", FieldType::text, &D::piModel},
    {"piEffort", FieldType::text, &D::piEffort},
    {"ompApprovalMode", FieldType::text, &D::ompApprovalMode},
    {"piProfileId", FieldType::text, &D::piProfileId},
    {"zaiModel", FieldType::text, &D::zaiModel},
    {"zaiEffort", FieldType::text, &D::zaiEffort},
    {"zaiPermissionMode", FieldType::text, &D::zaiPermissionMode},
    {"deepseekModel", FieldType::text, &D::deepseekModel},
    {"deepseekEffort", FieldType::text, &D::deepseekEffort},
    {"deepseekSandbox", FieldType::text, &D::deepseekSandbox},
    {"deepseekApprovalPolicy", FieldType::text, &D::deepseekApprovalPolicy},
    {"deepseekSearch", FieldType::flag, nullptr, &D::deepseekSearch},
    {"terminalName", FieldType::text, &D::terminalName},
    {"customName", FieldType::text, &D::customName},
    {"customCommand", FieldType::text, &D::customCommand},
};

[[noreturn]] void wrongType(const Field& field, const char* expected) {
  throw InvalidDataError(std::string(field.key) + " must be " + expected);
}

const std::string* requireText(const Field& field, const Json& value) {
  if (!value.is_string()) wrongType(field, "text");
  return value.get_ptr<const std::string*>();
}

}  // namespace

std::string_view newSessionKindName(NewSessionKind kind) { return kKindNames[static_cast<std::size_t>(kind)]; }

std::optional<NewSessionKind> newSessionKindNamed(std::string_view name) {
  auto found = std::find(kKindNames.begin(), kKindNames.end(), name);
  if (found == kKindNames.end()) return std::nullopt;
  return static_cast<NewSessionKind>(found - kKindNames.begin());
}

Json NewSessionDefaults::toJson() const {
  Json object = Json::object();
  for (const auto& field : kFields) {
    Json& value = object[field.key];
    switch (field.type) {
      case FieldType::kind:
        value = std::string(newSessionKindName(kind));
        break;
      case FieldType::recentKinds:
        value = Json::array();
        for (auto recent : recentKinds) value.push_back(std::string(newSessionKindName(recent)));
        break;
      case FieldType::text:
        value = this->*field.text;
        break;
      case FieldType::flag:
        value = this->*field.flag;
        break;
      case FieldType::piFlavor:
        value = piFlavor == PiFlavor::omp ? "omp" : "pi";
        break;
    }
  }
  return object;
}

NewSessionDefaults NewSessionDefaults::fromJson(const Json& object) {
  if (!object.is_object()) throw InvalidDataError("new-session defaults must be a JSON object");
  NewSessionDefaults defaults;
  for (const auto& field : kFields) {
    auto found = object.find(field.key);
    if (found == object.end() || found->is_null()) continue;
    const Json& value = *found;
    switch (field.type) {
      case FieldType::kind:
        defaults.kind = newSessionKindNamed(*requireText(field, value)).value_or(NewSessionKind::claude);
        break;
      case FieldType::recentKinds:
        if (!value.is_array()) wrongType(field, "a list");
        for (const auto& item : value) {
          if (!item.is_string()) continue;
          auto recent = newSessionKindNamed(item.get_ref<const std::string&>());
          if (!recent || !isAgentSessionKind(*recent)) continue;
          if (std::find(defaults.recentKinds.begin(), defaults.recentKinds.end(), *recent) ==
              defaults.recentKinds.end()) {
            defaults.recentKinds.push_back(*recent);
          }
        }
        break;
      case FieldType::text:
        defaults.*field.text = *requireText(field, value);
        break;
      case FieldType::flag:
        if (!value.is_boolean()) wrongType(field, "a boolean");
        defaults.*field.flag = value.get<bool>();
        break;
      case FieldType::piFlavor:
        defaults.piFlavor = *requireText(field, value) == "omp" ? PiFlavor::omp : PiFlavor::pi;
        break;
    }
  }
  return defaults;
}

}  // namespace vessa
