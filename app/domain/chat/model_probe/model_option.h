#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "core/text/json.h"

namespace vessa {

// One model an agent CLI on a host can run. The id is what the CLI takes,
// so two options naming the same id are the same model whatever their
// labels or efforts say.
struct ModelOption {
  std::string value;
  std::string label;
  // In the order they are offered; empty means no effort choice.
  std::vector<std::string> efforts;
  std::optional<std::string> defaultEffort;

  bool operator==(const ModelOption& other) const { return value == other.value; }

  // "ModelOption(value: label)", for logs.
  std::string toString() const;
  // {"value","label","efforts","defaultEffort"}; defaultEffort is always
  // written, null included.
  Json toJson() const;
  // Missing or null efforts read as none and non-text efforts are dropped;
  // InvalidDataError for a non-object or a value or label that is not text.
  static ModelOption fromJson(const Json& object);
};

// All four fields, for stores that must notice a changed label or effort.
bool sameModelOptionFields(const ModelOption& a, const ModelOption& b);
bool sameModelOptionFields(const std::vector<ModelOption>& a, const std::vector<ModelOption>& b);

}  // namespace vessa

template <>
struct std::hash<vessa::ModelOption> {
  std::size_t operator()(const vessa::ModelOption& option) const noexcept {
    return std::hash<std::string>{}(option.value);
  }
};
