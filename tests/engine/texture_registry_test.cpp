/*
 * Tests pixel buffers that a producer fills and a drawer copies, and the registry that gives them
 * ids and tells listeners about new frames. The buffer tests run without an engine and cover row
 * padding, replacement and concurrent writes. The registry tests follow a frame mark from
 * markFrameAvailable() through the loop to the texture's listeners, and check the ways in which a
 * pending signal is dropped.
 */
#include "engine/texture_registry.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <thread>
#include <vector>

#include "engine/engine_loop.h"
#include "engine/plugin_registry.h"

namespace vessa::engine {
namespace {

class TextureRegistryTest : public test::EngineLoopTest {};

// Copies the span into a vector, since std::span has no equality comparison.
std::vector<std::uint8_t> bytesOf(std::span<const std::uint8_t> pixels) { return {pixels.begin(), pixels.end()}; }

TEST(PixelBufferTexture, stores_rows_without_their_padding_and_copies_until_replaced) {
  PixelBufferTexture texture;
  EXPECT_FALSE(texture.copyPixels().has_value());
  // 2 x 2 pixels in rows of 12 bytes: 4 bytes of padding each.
  const std::vector<std::uint8_t> padded = {1, 2,  3,  4,  5,  6,  7,  8,  0xEE, 0xEE, 0xEE, 0xEE,
                                            9, 10, 11, 12, 13, 14, 15, 16, 0xEE, 0xEE, 0xEE, 0xEE};
  // Each row starts 12 bytes after the last but carries 2 x 4 = 8 bytes of pixels, so 16 of the 24
  // bytes are kept and no 0xEE appears.
  texture.store(2, 2, padded.data(), 12);
  auto first = texture.copyPixels();
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(first->width, 2u);
  EXPECT_EQ(first->height, 2u);
  EXPECT_EQ(first->ptsUs, -1) << "stored without a time";
  EXPECT_EQ(bytesOf(first->pixels), (std::vector<std::uint8_t>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}));
  // Without a new frame the same picture comes again.
  auto again = texture.copyPixels();
  ASSERT_TRUE(again.has_value());
  EXPECT_EQ(bytesOf(again->pixels).size(), 16u);
  EXPECT_EQ(again->pixels[15], 16);

  const std::vector<std::uint8_t> smaller = {7, 7, 7, 7};
  texture.store(1, 1, smaller.data(), 4, 1'234'567);
  auto replaced = texture.copyPixels();
  ASSERT_TRUE(replaced.has_value());
  EXPECT_EQ(replaced->width, 1u);
  EXPECT_EQ(bytesOf(replaced->pixels), smaller);
  // The time belongs to the frame it came with, in every copy of it.
  EXPECT_EQ(replaced->ptsUs, 1'234'567);
  EXPECT_EQ(texture.copyPixels()->ptsUs, 1'234'567);
}

TEST(PixelBufferTexture, a_writer_thread_never_tears_a_copied_frame) {
  PixelBufferTexture texture;
  constexpr std::uint32_t side = 64;
  std::thread writer([&] {
    std::vector<std::uint8_t> frame(side * side * kTextureBytesPerPixel);
    for (int round = 0; round < 2000; ++round) {
      // Fills the frame with one value, so a copy mixing two neighbouring rounds shows differing
      // bytes. The cast wraps, so round 256 is 0 again, but neighbours still differ.
      std::fill(frame.begin(), frame.end(), static_cast<std::uint8_t>(round));
      texture.store(side, side, frame.data(), side * kTextureBytesPerPixel);
    }
  });
  int torn = 0;
  for (int read = 0; read < 2000; ++read) {
    auto copy = texture.copyPixels();
    // The reader may get here before the first store, when there is no picture yet.
    if (!copy) continue;
    for (std::uint8_t byte : copy->pixels) torn += byte != copy->pixels[0];
  }
  writer.join();
  EXPECT_EQ(torn, 0);
}

TEST_F(TextureRegistryTest, ids_are_unique_and_a_texture_is_found_until_unregistered) {
  TextureRegistry& textures = engine().textures();
  auto first = std::make_shared<PixelBufferTexture>();
  auto firstId = textures.registerTexture(first);
  auto secondId = textures.registerTexture(std::make_shared<PixelBufferTexture>());
  ASSERT_TRUE(firstId && secondId);
  EXPECT_NE(*firstId, *secondId);
  EXPECT_EQ(textures.texture(*firstId), first);
  // A null texture is refused and yields no id, rather than an entry that would look the same as a
  // missing one.
  EXPECT_FALSE(textures.registerTexture(nullptr).has_value());

  EXPECT_TRUE(textures.unregisterTexture(*firstId));
  EXPECT_EQ(textures.texture(*firstId), nullptr);
  // A stale id is reported as false by both calls, so a caller can tell that nothing happened.
  EXPECT_FALSE(textures.unregisterTexture(*firstId));
  EXPECT_FALSE(textures.markFrameAvailable(*firstId));
  // An id is never handed out again, so a stale one cannot reach a new texture.
  auto thirdId = textures.registerTexture(std::make_shared<PixelBufferTexture>());
  EXPECT_NE(*thirdId, *firstId);
}

TEST_F(TextureRegistryTest, a_mark_reaches_the_textures_listeners_on_the_main_loop_once) {
  TextureRegistry& textures = engine().textures();
  std::int64_t watched = *textures.registerTexture(std::make_shared<PixelBufferTexture>());
  std::int64_t other = *textures.registerTexture(std::make_shared<PixelBufferTexture>());
  int watchedSignals = 0;
  int otherSignals = 0;
  textures.addFrameListener(watched, [&] { ++watchedSignals; });
  textures.addFrameListener(other, [&] { ++otherSignals; });

  EXPECT_TRUE(textures.markFrameAvailable(watched));
  // The second mark also returns true, although it shares the signal already queued by the first.
  EXPECT_TRUE(textures.markFrameAvailable(watched));
  EXPECT_EQ(watchedSignals, 0);  // never inside the mark
  runUntilIdle();
  // Marks made before the signal went out share it: the drawer copies the newest frame once.
  EXPECT_EQ(watchedSignals, 1);
  EXPECT_EQ(otherSignals, 0);
  textures.markFrameAvailable(watched);
  runUntilIdle();
  EXPECT_EQ(watchedSignals, 2);
}

TEST_F(TextureRegistryTest, no_signal_after_unregistering_removing_the_listener_or_the_engine) {
  TextureRegistry& textures = engine().textures();
  std::int64_t id = *textures.registerTexture(std::make_shared<PixelBufferTexture>());
  int signals = 0;
  std::uint64_t token = textures.addFrameListener(id, [&] { ++signals; });
  // Removes the listener but keeps the texture, so the mark that follows has nobody to tell.
  textures.removeFrameListener(token);
  textures.markFrameAvailable(id);
  runUntilIdle();
  EXPECT_EQ(signals, 0);

  textures.addFrameListener(id, [&] { ++signals; });
  textures.markFrameAvailable(id);
  // Here the signal is already queued when its texture goes, so it has to be dropped between the
  // mark and the delivery.
  textures.unregisterTexture(id);
  runUntilIdle();
  EXPECT_EQ(signals, 0);

  std::int64_t last = *textures.registerTexture(std::make_shared<PixelBufferTexture>());
  textures.addFrameListener(last, [&] { ++signals; });
  textures.markFrameAvailable(last);
  // The same race with the whole engine: the signal is queued, then its registry disappears before
  // the loop runs.
  engine_.reset();
  runUntilIdle();
  EXPECT_EQ(signals, 0);
}

TEST_F(TextureRegistryTest, a_plugin_reaches_the_engines_textures_through_its_registrar) {
  PluginRegistrar& registrar = engine().plugins().registrarFor("video");
  // Asserted first, because the registrar hands out a pointer that is dereferenced below.
  ASSERT_EQ(registrar.textures(), &engine().textures());
  auto texture = std::make_shared<PixelBufferTexture>();
  std::int64_t id = *registrar.textures()->registerTexture(texture);
  EXPECT_EQ(engine().textures().texture(id), texture);
}

}  // namespace
}  // namespace vessa::engine
