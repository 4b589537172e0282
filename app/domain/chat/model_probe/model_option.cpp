#include "domain/chat/model_probe/model_option.h"

#include <algorithm>

#include "core/base/errors.h"

namespace vessa {

std::string ModelOption::toString() const { return "ModelOption(" + value + ": " + label + ")"; }

Json ModelOption::toJson() const {
  Json entry = Json::object();
  entry["value"] = value;
  entry["label"] = label;
  entry["efforts"] = efforts;
  entry["defaultEffort"] = defaultEffort ? Json(*defaultEffort) : Json(nullptr);
  return entry;
}

ModelOption ModelOption::fromJson(const Json& object) {
  if (!object.is_object()) throw InvalidDataError("a model option must be a JSON object");
  auto value = object.find("value");
  auto label = object.find("label");
  if (value == object.end() || !value->is_string() || label == object.end() || !label->is_string()) {
    throw InvalidDataError("a model option needs text value and label");
  }
  ModelOption option{value->get<std::string>(), label->get<std::string>(), {}, std::nullopt};
  if (auto efforts = object.find("efforts"); efforts != object.end() && efforts->is_array()) {
    for (const auto& effort : *efforts) {
      if (effort.is_string()) option.efforts.push_back(effort.get<std::string>());
    }
  }
  if (auto effort = object.find("defaultEffort"); effort != object.end() && effort->is_string()) {
    option.defaultEffort = effort->get<std::string>();
  }
  return option;
}

bool sameModelOptionFields(const ModelOption& a, const ModelOption& b) {
  return a.value == b.value && a.label == b.label && a.efforts == b.efforts && a.defaultEffort == b.defaultEffort;
}

bool sameModelOptionFields(const std::vector<ModelOption>& a, const std::vector<ModelOption>& b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                    [](const ModelOption& x, const ModelOption& y) { return sameModelOptionFields(x, y); });
}

}  // namespace vessa
