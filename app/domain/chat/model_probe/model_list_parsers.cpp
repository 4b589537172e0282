#include "domain/chat/model_probe/model_list_parsers.h"

#include <algorithm>
#include <array>
#include <utility>

#include "core/text/ascii_text.h"
#include "core/base/errors.h"
#include "core/text/regex.h"
#include "core/text/text_trim.h"
#include "domain/chat/model_probe/model_labels.h"
#include "domain/host_output/marker_output.h"

namespace vessa {
namespace {

const std::vector<std::string> kGrokEfforts = {"none", "minimal", "low", "medium", "high", "xhigh", "max"};
const std::vector<std::string> kPiEfforts = {"off", "minimal", "low", "medium", "high", "xhigh", "max"};
constexpr std::array<std::string_view, 6> kVendorEffortLevels = {"low", "medium", "high", "xhigh", "max", "ultra"};

std::optional<Json> decodeObject(std::string_view text) {
  try {
    Json value = parseJson(text);
    if (value.is_object()) return value;
  } catch (const FormatError&) {
    // Not JSON: the callers fall back to their text forms or to no models.
  }
  return std::nullopt;
}

std::optional<std::string> nonEmptyString(const Json& object, std::string_view key) {
  if (!object.is_object()) return std::nullopt;
  auto found = object.find(key);
  if (found == object.end() || !found->is_string() || found->get_ref<const std::string&>().empty()) {
    return std::nullopt;
  }
  return found->get<std::string>();
}

bool supported(const Json& object) {
  if (!object.is_object()) return false;
  auto flag = object.find("supported");
  return flag != object.end() && flag->is_boolean() && flag->get<bool>();
}

std::vector<std::string> vendorEfforts(const Json& model) {
  auto capabilities = model.find("capabilities");
  if (capabilities == model.end() || !capabilities->is_object()) return {};
  auto effort = capabilities->find("effort");
  if (effort == capabilities->end() || !supported(*effort)) return {};
  std::vector<std::string> levels;
  for (std::string_view level : kVendorEffortLevels) {
    if (auto entry = effort->find(level); entry != effort->end() && supported(*entry)) levels.emplace_back(level);
  }
  return levels;
}

std::vector<ModelOption> vendorList(const Json& data) {
  std::vector<ModelOption> options;
  for (const auto& model : data) {
    auto id = nonEmptyString(model, "id");
    if (!id) continue;
    std::string label = nonEmptyString(model, "display_name").value_or(idToLabel(*id));
    options.push_back(ModelOption{*id, std::move(label), vendorEfforts(model), std::nullopt});
  }
  return options;
}

std::vector<ModelOption> codexList(const Json& models) {
  std::vector<const Json*> kept;
  for (const auto& model : models) {
    if (!model.is_object()) continue;
    auto visibility = model.find("visibility");
    if (visibility != model.end() && visibility->is_string() && visibility->get_ref<const std::string&>() == "hide") {
      continue;
    }
    kept.push_back(&model);
  }
  auto rank = [](const Json* model) -> std::pair<int, std::int64_t> {
    auto priority = model->find("priority");
    if (priority != model->end() && priority->is_number_integer()) return {0, priority->get<std::int64_t>()};
    return {1, 0};
  };
  std::stable_sort(kept.begin(), kept.end(), [&](const Json* a, const Json* b) { return rank(a) < rank(b); });
  std::vector<ModelOption> options;
  for (const Json* model : kept) {
    auto slug = nonEmptyString(*model, "slug");
    if (!slug) continue;
    ModelOption option{*slug, nonEmptyString(*model, "display_name").value_or(idToLabel(*slug)), {}, std::nullopt};
    if (auto levels = model->find("supported_reasoning_levels"); levels != model->end() && levels->is_array()) {
      for (const auto& level : *levels) {
        if (auto effort = nonEmptyString(level, "effort")) option.efforts.push_back(*effort);
      }
    }
    option.defaultEffort = nonEmptyString(*model, "default_reasoning_level");
    options.push_back(std::move(option));
  }
  return options;
}

bool listed(const std::vector<ModelOption>& options, std::string_view value) {
  return std::any_of(options.begin(), options.end(), [&](const ModelOption& o) { return o.value == value; });
}

}  // namespace

std::vector<ModelOption> parseModelsJson(std::string_view text) {
  const auto object = decodeObject(text);
  if (!object) return {};
  if (auto data = object->find("data"); data != object->end() && data->is_array()) return vendorList(*data);
  if (auto models = object->find("models"); models != object->end() && models->is_array()) return codexList(*models);
  return {};
}

std::vector<ModelOption> parseGrokModels(std::string_view text) {
  if (const auto object = decodeObject(text)) {
    if (auto models = object->find("models"); models != object->end() && models->is_object()) {
      std::vector<ModelOption> options;
      for (const auto& [key, entry] : models->items()) {
        if (!entry.is_object()) continue;
        auto info = entry.find("info");
        if (info == entry.end() || !info->is_object()) continue;
        if (auto hidden = info->find("hidden"); hidden != info->end() && hidden->is_boolean() && hidden->get<bool>()) {
          continue;
        }
        std::string value = nonEmptyString(*info, "id").value_or(key);
        std::string label = nonEmptyString(*info, "name").value_or(idToLabel(value));
        options.push_back(ModelOption{std::move(value), std::move(label), kGrokEfforts, std::nullopt});
      }
      return options;
    }
  }
  static const Regex listing(R"(^(?:\*\s+)?([A-Za-z0-9][A-Za-z0-9._:-]*)(?:\s+\(default\))?$)");
  std::vector<ModelOption> options;
  bool inList = false;
  forEachLine(text, [&](std::string_view rawLine) {
    const std::string_view line = trimWhiteSpace(rawLine);
    if (!inList) {
      inList = line == "Available models:";
      return;
    }
    const auto match = line.empty() ? std::nullopt : listing.match(line);
    if (!match) return;
    const std::string id(*match->group(1));
    if (!listed(options, id)) options.push_back(ModelOption{id, idToLabel(id), kGrokEfforts, std::nullopt});
  });
  return options;
}

std::vector<ModelOption> parsePiModels(std::string_view text) {
  static const Regex columnGap(R"(\s{2,})");
  std::vector<ModelOption> options;
  bool heading = true;
  forEachLine(text, [&](std::string_view rawLine) {
    if (std::exchange(heading, false)) return;
    const std::string_view line = trimWhiteSpace(rawLine);
    std::vector<std::string_view> columns;
    std::size_t from = 0;
    for (const auto& gap : columnGap.findAll(line)) {
      columns.push_back(line.substr(from, gap.start() - from));
      from = gap.end();
    }
    columns.push_back(line.substr(from));
    if (columns.size() < 6 || columns[0].empty() || columns[1].empty()) return;
    std::string value = std::string(columns[0]) + "/" + std::string(columns[1]);
    if (listed(options, value)) return;
    options.push_back(ModelOption{std::move(value), idToLabel(columns[1]),
                                  columns[4] == "yes" ? kPiEfforts : std::vector<std::string>{}, std::nullopt});
  });
  return options;
}

std::vector<ModelOption> parseOmpModels(std::string_view text) {
  const auto object = decodeObject(text);
  if (!object) return {};
  auto models = object->find("models");
  if (models == object->end() || !models->is_array()) return {};
  std::vector<ModelOption> options;
  for (const auto& model : *models) {
    auto selector = nonEmptyString(model, "selector");
    if (!selector) continue;
    std::string label;
    if (auto name = nonEmptyString(model, "name")) {
      label = *name;
    } else if (auto id = model.find("id"); id != model.end()) {
      label = idToLabel(id->is_string() ? id->get<std::string>() : id->dump());
    } else {
      label = idToLabel(*selector);
    }
    ModelOption option{*selector, std::move(label), {}, std::nullopt};
    if (auto thinking = model.find("thinking"); thinking != model.end() && thinking->is_array()) {
      for (const auto& level : *thinking) {
        if (level.is_string()) option.efforts.push_back(level.get<std::string>());
      }
    }
    options.push_back(std::move(option));
  }
  return options;
}

std::vector<ModelOption> parseAntigravityModels(std::string_view text) {
  std::vector<ModelOption> options;
  forEachLine(text, [&](std::string_view line) {
    const std::size_t tab = line.find('\t');
    if (tab == std::string_view::npos) return;
    const std::string_view value = trimWhiteSpace(line.substr(0, tab));
    if (value.empty()) return;
    std::string_view label = line.substr(tab + 1);
    label = trimWhiteSpace(label.substr(0, std::min(label.find('\t'), label.size())));
    options.push_back(ModelOption{std::string(value), label.empty() ? idToLabel(value) : std::string(label), {},
                                  std::nullopt});
  });
  return options;
}

}  // namespace vessa
