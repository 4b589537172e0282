/*
 * Checks that picked local files give back exactly what was written, both as a stream of chunks
 * and as one whole read. Each test writes its files into a temporary directory owned by the
 * fixture and drives the work on the test's loop. Most cases drain the stream with a small
 * coroutine and compare the chunks, while the gated case listens directly, because it has to see
 * how far reading got while the reader holds back.
 */
#include "services/files/picked_file.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "core/base/errors.h"
#include "support/loop_test.h"
#include "support/temp_dir.h"

namespace vessa {
namespace {

class PickedFileTest : public test::LoopTest {
 protected:
  // Every chunk the stream gave, or its failure.
  std::vector<std::vector<std::uint8_t>> chunksOf(Stream<std::vector<std::uint8_t>> stream) {
    // The stream comes in as a parameter and not as a capture: a parameter lives in the
    // coroutine's frame, a capture only as long as the lambda object.
    auto collect = [](Stream<std::vector<std::uint8_t>> chunks) -> Task<std::vector<std::vector<std::uint8_t>>> {
      StreamIterator<std::vector<std::uint8_t>> reading(chunks);
      std::vector<std::vector<std::uint8_t>> all;
      while (co_await reading.moveNext()) all.push_back(reading.current());
      co_return all;
    };
    return run(collect(std::move(stream)));
  }

  test::TempDir directory_;
};

TEST_F(PickedFileTest, a_picked_file_streams_in_chunks_that_add_up_to_its_content) {
  std::string content;
  for (int i = 0; i < 2500; ++i) content += static_cast<char>('a' + i % 26);
  const auto path = directory_ / "picked.bin";
  // The unnamed stream closes at the end of the statement, so the content is on disk before it is
  // read.
  std::ofstream(path, std::ios::binary) << content;
  struct Case {
    std::size_t chunkBytes;
    std::vector<std::size_t> sizes;
  };
  // 1000 leaves a remainder of 500, 2500 ends exactly at the file's end and must give no empty
  // chunk after it, and 4096 exceeds the file.
  const Case cases[] = {{1000, {1000, 1000, 500}}, {2500, {2500}}, {4096, {2500}}};
  for (const auto& c : cases) {
    const auto chunks = chunksOf(readLocalFileChunks(path.string(), c.chunkBytes));
    std::vector<std::size_t> sizes;
    std::string joined;
    for (const auto& chunk : chunks) {
      sizes.push_back(chunk.size());
      joined.append(chunk.begin(), chunk.end());
    }
    EXPECT_EQ(sizes, c.sizes) << c.chunkBytes;
    EXPECT_EQ(joined, content);
  }
  const auto picked = run(pickedLocalFiles({path.string()}));
  ASSERT_EQ(picked.size(), 1u);
  EXPECT_EQ(picked[0].size, 2500);
  EXPECT_EQ(chunksOf(picked[0].openStream(nullptr)).size(), 1u) << "a mebibyte at a time";
}

TEST_F(PickedFileTest, a_gated_read_stays_within_its_limit_of_what_the_reader_took) {
  const auto path = directory_ / "large.bin";
  std::ofstream(path, std::ios::binary) << std::string(10 * 1000, 'z');
  auto gate = std::make_shared<ReadAheadGate>(3000);
  std::int64_t received = 0;
  bool ended = false;
  auto reading = readLocalFileChunks(path.string(), 1000, gate)
                     .listen([&](const std::vector<std::uint8_t>& chunk) { received += std::int64_t(chunk.size()); },
                             nullptr, [&] { ended = true; });
  // Reads run on a worker: the stream has settled once none is out.
  const auto settle = [&](std::int64_t expected) {
    // Waiting for the count alone would miss a read too many, so a second round lets the loop
    // start one and waits for it to land.
    runUntil([&] { return received >= expected && loop().externalWork() == 0; }, seconds(5));
    runUntilIdle();
    runUntil([&] { return loop().externalWork() == 0; }, seconds(5));
    runUntilIdle();
  };
  settle(3000);
  EXPECT_EQ(received, 3000) << "nothing read past the limit while nothing was taken";
  // This leaves 500 bytes untaken. Reads start with 500, 1500 and 2500 untaken, all under 3000; at
  // 6000 received, 3500 are untaken and the next read waits.
  gate->taken(2500);
  settle(6000);
  EXPECT_EQ(received, 6000);
  gate->taken(10000);
  ASSERT_TRUE(runUntil([&] { return ended; }, seconds(5)));
  EXPECT_EQ(received, 10000);
}

// Sizes around the whole read's block of 64 KiB.
TEST_F(PickedFileTest, a_whole_read_gives_the_file_byte_for_byte) {
  for (const std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{65536}, std::size_t{3 * 65536 + 7}}) {
    std::string content;
    // 131 is odd, so 256 steps go through every byte value, NUL and line ends included.
    for (std::size_t i = 0; i < size; ++i) content += static_cast<char>(i * 131 % 256);
    const auto path = directory_ / ("whole" + std::to_string(size) + ".bin");
    std::ofstream(path, std::ios::binary) << content;
    const auto picked = run(pickedLocalFiles({path.string()}));
    ASSERT_EQ(picked.size(), 1u);
    const auto bytes = run(picked[0].openRead());
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), content) << size;
  }
}

TEST_F(PickedFileTest, a_file_gone_since_it_was_picked_fails_the_stream) {
  EXPECT_THROW(chunksOf(readLocalFileChunks((directory_ / "gone").string())), PlatformError);
}

}  // namespace
}  // namespace vessa
