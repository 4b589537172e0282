#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/instant.h"
#include "core/json.h"

namespace vessa {

// One model an agent CLI on a host can run.
struct ModelOption {
  std::string value;
  std::string label;
  std::vector<std::string> efforts;
  std::optional<std::string> defaultEffort;

  bool operator==(const ModelOption&) const = default;
};

enum class ModelCatalogSource { live, memory, disk, baseline };

std::string_view modelCatalogSourceName(ModelCatalogSource source);

// The models of one agent brand on one host and where the list came from.
struct ModelCatalogSnapshot {
  std::vector<ModelOption> models;
  ModelCatalogSource source = ModelCatalogSource::disk;
  std::optional<Instant> fetchedAt;

  bool operator==(const ModelCatalogSnapshot&) const = default;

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
