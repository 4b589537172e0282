#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vessa {

enum class WorkViewKind { all, collapsed, preferred, solo };

// How a turn shows its work: all of it, only its header, the preferred
// categories, or one category.
class WorkViewMode {
 public:
  static WorkViewMode all();
  static WorkViewMode collapsed();
  static WorkViewMode solo(std::string categoryId);
  // The distinct ids in ascending code-unit order.
  static WorkViewMode preferred(std::vector<std::string> categoryIds);

  WorkViewKind kind() const { return kind_; }
  const std::optional<std::string>& soloCategory() const { return soloCategory_; }
  // Empty unless preferred.
  const std::vector<std::string>& categories() const { return categories_; }

  bool selects(std::string_view categoryId) const;
  bool isFiltered() const { return kind_ == WorkViewKind::solo || kind_ == WorkViewKind::preferred; }

  bool operator==(const WorkViewMode&) const = default;
  std::size_t hash() const;

 private:
  WorkViewMode(WorkViewKind kind, std::optional<std::string> soloCategory, std::vector<std::string> categories);

  WorkViewKind kind_;
  std::optional<std::string> soloCategory_;
  std::vector<std::string> categories_;
};

}  // namespace vessa

template <>
struct std::hash<vessa::WorkViewMode> {
  std::size_t operator()(const vessa::WorkViewMode& mode) const { return mode.hash(); }
};
