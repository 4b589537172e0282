#include "domain/agent_control/model_catalog_snapshot.h"

#include <array>

#include "core/errors.h"

namespace vessa {
namespace {

constexpr std::array<std::string_view, 4> kSourceNames = {"live", "memory", "disk", "baseline"};

ModelOption optionFromJson(const Json& object) {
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

}  // namespace

std::string_view modelCatalogSourceName(ModelCatalogSource source) {
  return kSourceNames[static_cast<std::size_t>(source)];
}

Json ModelCatalogSnapshot::toJson() const {
  Json list = Json::array();
  for (const auto& model : models) {
    Json entry = Json::object();
    entry["value"] = model.value;
    entry["label"] = model.label;
    entry["efforts"] = model.efforts;
    entry["defaultEffort"] = model.defaultEffort ? Json(*model.defaultEffort) : Json(nullptr);
    list.push_back(std::move(entry));
  }
  Json object = Json::object();
  object["models"] = std::move(list);
  object["source"] = std::string(modelCatalogSourceName(source));
  object["fetchedAt"] = fetchedAt ? Json(fetchedAt->toUtc().toIso8601()) : Json(nullptr);
  return object;
}

ModelCatalogSnapshot ModelCatalogSnapshot::fromJson(const Json& object) {
  if (!object.is_object()) throw InvalidDataError("a model catalog snapshot must be a JSON object");
  ModelCatalogSnapshot snapshot;
  if (auto models = object.find("models"); models != object.end() && !models->is_null()) {
    if (!models->is_array()) throw InvalidDataError("models must be a list");
    for (const auto& model : *models) snapshot.models.push_back(optionFromJson(model));
  }
  snapshot.source = ModelCatalogSource::disk;
  if (auto source = object.find("source"); source != object.end() && source->is_string()) {
    for (std::size_t i = 0; i < kSourceNames.size(); ++i) {
      if (kSourceNames[i] == source->get_ref<const std::string&>()) {
        snapshot.source = static_cast<ModelCatalogSource>(i);
      }
    }
  }
  if (auto fetchedAt = object.find("fetchedAt"); fetchedAt != object.end() && fetchedAt->is_string()) {
    snapshot.fetchedAt = Instant::parseIso8601(fetchedAt->get_ref<const std::string&>());
  }
  return snapshot;
}

ModelCatalogSnapshot ModelCatalogSnapshot::copyWith(ModelCatalogSource newSource) const {
  ModelCatalogSnapshot copy = *this;
  copy.source = newSource;
  return copy;
}

}  // namespace vessa
