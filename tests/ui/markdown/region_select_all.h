#pragma once

#include "core/async/task.h"
#include "ui/gtk_test.h"
#include "ui/selection/selection_chip_region.h"

namespace vessa::test {

// Window tests of markdown bodies in a selection region.
class RegionSelectAllTest : public GtkTest {
 protected:
  // The region's select-all, run to its end.
  bool selectAll(ui::SelectionChipRegion* region) {
    bool done = false;
    spawn(
        [](ui::SelectionChipRegion* target, bool* finished) -> Task<void> {
          co_await target->selectAll();
          *finished = true;
        }(region, &done),
        "select all");
    return pumpUntil([&] { return done; });
  }
};

}  // namespace vessa::test
