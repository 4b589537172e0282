#include "services/ime/ime_service.h"

#include <gtest/gtest.h>

#include "support/loop_test.h"

namespace vessa {
namespace {

using ImeServiceTest = test::LoopTest;

// No input-method engine exists on this desktop: the first preparation
// settles the status, and every later one shares it.
TEST_F(ImeServiceTest, the_first_preparation_turns_it_unavailable_and_offers_no_composer) {
  ImeService service;
  EXPECT_EQ(service.status(), ImeStatus::idle);
  int statusChanges = 0;
  auto listening = service.onStatusChanged([&] { ++statusChanges; });

  await(service.ensureReady());
  await(service.ensureReady());

  EXPECT_EQ(service.status(), ImeStatus::unavailable);
  EXPECT_EQ(statusChanges, 1);
  EXPECT_EQ(service.readyRequests(), 2u);
  for (const auto language : {ImeLanguage::chinese, ImeLanguage::japanese}) {
    EXPECT_EQ(service.composerFor(language), nullptr);
  }
  EXPECT_FALSE(ImeService::supported());
}

}  // namespace
}  // namespace vessa
