/*
 * Compares a dock state with the one after it and checks which presentation writes follow. A root
 * that is presented is written as open, one that is parked as closed, both with their geometry,
 * while pins and links give no writes. The states are built by hand, with no notifier behind them.
 */
#include "state/files/file_dock_presentation.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vessa {
namespace {

// Sets the phase of the instance alone; the state's `presented` is given apart from it, so a test
// has to keep the two in step.
FileDockInstance instance(FileDockOrigin origin, FileDockGeometry geometry = FileDockGeometry::sheet,
                          FileDockPhase phase = FileDockPhase::presented) {
  FileDockInstance made{std::move(origin)};
  made.geometry = geometry;
  made.phase = phase;
  return made;
}

TEST(RootPresentationWrites, presented_opens_with_its_geometry_parked_closes_and_removed_keeps_the_geometry) {
  const FileDockOrigin a = RootOrigin{"a"};
  const FileDockOrigin b = RootOrigin{"b"};
  const FileDockOrigin pin = PinOrigin{"pin-1", "a"};
  const FileDockOrigin link = LinkOrigin{"tab:t1", 1};
  const FileDockState empty;
  const FileDockState aSheet{{instance(a)}, a};
  const FileDockState aStack{{instance(a, FileDockGeometry::stack)}, a};
  const FileDockState aParked{{instance(a, FileDockGeometry::stack, FileDockPhase::parked)}, std::nullopt};
  const FileDockState bOverA{{instance(a, FileDockGeometry::sheet, FileDockPhase::parked), instance(b)}, b};
  const FileDockState pinAndLink{{instance(pin, FileDockGeometry::stack, FileDockPhase::parked), instance(link)}, link};
  const struct {
    const char* name;
    const FileDockState& previous;
    const FileDockState& next;
    // One step can give two writes, the parked root before the newly presented one. A removed root
    // is written with no geometry, which leaves the stored one as it was.
    std::vector<FileDockPresentationWrite> writes;
  } cases[] = {
      {"presented", empty, aSheet, {{"a", true, FileDockGeometry::sheet}}},
      {"moved beside chat", aSheet, aStack, {{"a", true, FileDockGeometry::stack}}},
      {"parked", aStack, aParked, {{"a", false, FileDockGeometry::stack}}},
      {"another presented over it",
       aSheet,
       bOverA,
       {{"a", false, FileDockGeometry::sheet}, {"b", true, FileDockGeometry::sheet}}},
      {"removed", aParked, empty, {{"a", false, std::nullopt}}},
      {"unchanged", aStack, aStack, {}},
      {"pins and links are never kept", empty, pinAndLink, {}},
      {"nor their removal", pinAndLink, empty, {}},
  };
  for (const auto& c : cases) EXPECT_EQ(rootPresentationWrites(c.previous, c.next), c.writes) << c.name;
}

}  // namespace
}  // namespace vessa
