#pragma once

#include <cstdint>
#include <memory>
#include <utility>

namespace vessa {

// Undoes one registration (a listener, a cancellation callback) when
// destroyed or removed; harmless once the owner is gone. `Table` is the
// owner's shared state and offers erase(id).
template <class Table>
class [[nodiscard]] Registration {
 public:
  Registration() = default;
  Registration(std::weak_ptr<Table> table, std::uint64_t id) : table_(std::move(table)), id_(id) {}
  Registration(Registration&& other) noexcept : table_(std::move(other.table_)), id_(std::exchange(other.id_, 0)) {}
  Registration& operator=(Registration&& other) noexcept {
    if (this != &other) {
      remove();
      table_ = std::move(other.table_);
      id_ = std::exchange(other.id_, 0);
    }
    return *this;
  }
  Registration(const Registration&) = delete;
  Registration& operator=(const Registration&) = delete;
  ~Registration() { remove(); }

  void remove() {
    if (auto table = table_.lock(); table && id_ != 0) table->erase(id_);
    id_ = 0;
  }

 private:
  std::weak_ptr<Table> table_;
  std::uint64_t id_ = 0;
};

}  // namespace vessa
