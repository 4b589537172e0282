#include "domain/agent_control/model_catalog_snapshot.h"

#include <array>

#include "core/base/errors.h"

namespace vessa {
namespace {

constexpr std::array<std::string_view, 4> kSourceNames = {"live", "memory", "disk", "baseline"};

}  // namespace

std::string_view modelCatalogSourceName(ModelCatalogSource source) {
  return kSourceNames[static_cast<std::size_t>(source)];
}

bool ModelCatalogSnapshot::operator==(const ModelCatalogSnapshot& other) const {
  return sameModelOptionFields(models, other.models) && source == other.source && fetchedAt == other.fetchedAt;
}

Json ModelCatalogSnapshot::toJson() const {
  Json list = Json::array();
  for (const auto& model : models) {
    list.push_back(model.toJson());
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
    for (const auto& model : *models) snapshot.models.push_back(ModelOption::fromJson(model));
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
