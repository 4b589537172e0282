#pragma once


#include <memory>
#include <vector>

#include "core/memory/weak_ref.h"
#include "ui/kit/plain_flow_box.h"

namespace vessa::ui {

// Usage rows in two columns from 520 wide, else one; 28 between columns and
// 6 between rows.
class ResponsiveUsageGrid : public PlainFlowBox {
 public:
  // `children` are managed.
  explicit ResponsiveUsageGrid(const std::vector<Gtk::Widget*>& children);
  ~ResponsiveUsageGrid() override;

  int columns() const { return columns_; }

 protected:
  void on_size_allocate(Gtk::Allocation& allocation) override;

 private:
  void setColumns(int columns);

  int columns_ = 1;
  WeakRefFactory<ResponsiveUsageGrid> weak_{this};
};

}  // namespace vessa::ui
