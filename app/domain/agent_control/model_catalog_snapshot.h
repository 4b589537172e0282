#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/instant.h"
#include "core/text/json.h"
#include "domain/chat/model_probe/model_option.h"

namespace vessa {

enum class ModelCatalogSource { live, memory, disk, baseline };

std::string_view modelCatalogSourceName(ModelCatalogSource source);

// The models of one agent brand on one host and where the list came from.
struct ModelCatalogSnapshot {
  std::vector<ModelOption> models;
  ModelCatalogSource source = ModelCatalogSource::disk;
  std::optional<Instant> fetchedAt;

  // Every field of every model: a fresh list that only relabels a model is
  // still news.
  bool operator==(const ModelCatalogSnapshot& other) const;

  // {"models":[{"value","label","efforts","defaultEffort"}...],"source","fetchedAt"};
  // fetchedAt as ISO 8601 in UTC or null.
  Json toJson() const;
  // Missing models or efforts give empty lists, non-text efforts are dropped,
  // an unknown source reads as disk and an unreadable fetchedAt as none;
  // InvalidDataError for a non-object or a model without text value and label.
  static ModelCatalogSnapshot fromJson(const Json& object);
  ModelCatalogSnapshot copyWith(ModelCatalogSource newSource) const;
};

}  // namespace vessa
