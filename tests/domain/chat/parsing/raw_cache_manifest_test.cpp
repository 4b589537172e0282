/*
 * Checks the manifest that describes a cached byte window of a host file. It covers the place and
 * text of the fingerprint, the JSON written and read back, the test of a manifest against what is
 * on disk, and the cache key with the file name made from it. Offsets count from the start of the
 * host file, so a window from 50 to 150 matches 100 bytes on disk. Decoding forgives missing and
 * null values but gives no manifest at all when a number or text has the wrong type.
 */
#include "domain/chat/parsing/raw_cache_manifest.h"

#include <gtest/gtest.h>

#include "domain/chat/chat_models.h"

namespace vessa {
namespace {

TEST(RawCacheManifest, fingerprint_offsets_cover_the_last_64_bytes_of_a_window) {
  struct Case {
    std::int64_t start, end, offset;
  };
  // The offset is the end minus 64, but never before the start, and -1 for an empty or reversed
  // window. 10..74 is exactly 64 bytes and gives 10; 10..75 gives 75 - 64 = 11.
  for (auto c : {Case{5, 5, -1}, Case{9, 3, -1}, Case{0, 1, 0}, Case{10, 74, 10}, Case{10, 75, 11}, Case{0, 1000, 936}}) {
    EXPECT_EQ(fingerprintOffsetFor(c.start, c.end), c.offset) << c.start << ".." << c.end;
  }
  // The explicit length keeps the leading zero byte, at which a C string would end. Each byte must
  // give two digits, so 0x00 becomes "00".
  EXPECT_EQ(rawFingerprintHex(std::string("\x00\xab\xff", 3)), "00abff");
}

TEST(RawCacheManifest, encodes_every_key_in_order_and_reads_it_back) {
  // The numbers fit together: 900 - 800 is the verified length 100, and 900 - 64 is the
  // fingerprint offset 836. The schema version is left to its default, which the text below shows
  // as 2.
  RawCacheManifest manifest{.generation = 3, .identity = "2049:77", .size = 900, .verifiedLength = 100,
                            .startOffset = 800, .endOffset = 900, .verifiedStartOffset = 800,
                            .verifiedEndOffset = 850, .startIsLineBoundary = false, .fingerprintOffset = 836,
                            .fingerprint = "ab", .lastAccessMs = 1767225600000};
  auto text = encodeRawCacheManifest(manifest);
  EXPECT_EQ(text, R"({"schemaVersion":2,"generation":3,"identity":"2049:77","size":900,"verifiedLength":100,)"
                  R"("startOffset":800,"endOffset":900,"verifiedStartOffset":800,"verifiedEndOffset":850,)"
                  R"("startIsLineBoundary":false,"fingerprintOffset":836,"fingerprint":"ab","lastAccessMs":1767225600000})");
  EXPECT_EQ(decodeRawCacheManifest(text), manifest);
}

TEST(RawCacheManifest, reads_missing_null_and_fractional_values_with_their_defaults) {
  // Fractions are cut off, so 2.9 reads as 2 and 40.7 as 40. The two missing end offsets then take
  // the verified length 40, and a boundary flag given as text reads as false.
  auto read = decodeRawCacheManifest(R"({"schemaVersion":2.9,"verifiedLength":40.7,"size":null,)"
                                     R"("startIsLineBoundary":"true"})");
  ASSERT_TRUE(read);
  EXPECT_EQ(read->schemaVersion, 2);
  EXPECT_EQ(read->verifiedLength, 40);
  EXPECT_EQ(read->size, 0);
  EXPECT_EQ(read->endOffset, 40);
  EXPECT_EQ(read->verifiedEndOffset, 40);
  EXPECT_FALSE(read->startIsLineBoundary);
  EXPECT_EQ(read->fingerprintOffset, -1);

  // Without a version the manifest counts as schema 1, whose window starts at the file start: the
  // stored start 5 and the false boundary flag are both overruled.
  auto schemaOne = decodeRawCacheManifest(R"({"verifiedLength":100,"startOffset":5,"startIsLineBoundary":false})");
  ASSERT_TRUE(schemaOne);
  EXPECT_EQ(schemaOne->schemaVersion, 1);
  EXPECT_EQ(schemaOne->startOffset, 0);
  EXPECT_TRUE(schemaOne->startIsLineBoundary);
  // With 80 bytes stored, both ends are brought down to 80 although the verified length says 100.
  auto view = schemaOne->forStorageLength(80);
  EXPECT_EQ(view.endOffset, 80);
  EXPECT_EQ(view.verifiedEndOffset, 80);
}

TEST(RawCacheManifest, a_value_of_the_wrong_type_makes_the_manifest_absent) {
  for (const char* text : {"", "null", "[]", "7", R"({"size":"12"})", R"({"generation":true})",
                           R"({"identity":12})", R"({"fingerprint":[]})", R"({"lastAccessMs":1e300})"}) {
    EXPECT_EQ(decodeRawCacheManifest(text), std::nullopt) << text;
  }
}

TEST(RawCacheManifest, storage_is_valid_only_when_manifest_and_disk_agree) {
  // The window 50..150 is 100 bytes, equal to the verified length and the disk length, and its
  // fingerprint starts at 150 - 64 = 86.
  RawCacheManifest good{.size = 200, .verifiedLength = 100, .startOffset = 50, .endOffset = 150,
                        .verifiedStartOffset = 50, .verifiedEndOffset = 150, .fingerprintOffset = 86,
                        .fingerprint = "ff"};
  EXPECT_TRUE(rawCacheStorageIsValid("ff", 86, good, true, 100));
  EXPECT_TRUE(rawCacheStorageIsValid("", -1, defaultManifest(), false, 500));
  struct Case {
    const char* name;
    RawCacheManifest manifest;
    std::int64_t diskLength = 100;
    std::string fingerprint = "ff";
  };
  // Changes a fresh copy of the valid manifest, so each case breaks one rule and a failure points
  // at that rule.
  auto with = [&](auto change) {
    auto copy = good;
    change(copy);
    return copy;
  };
  std::vector<Case> cases = {
      {"schema 3", with([](auto& m) { m.schemaVersion = 3; })},
      {"length differs from window", good, 99},
      {"verified length differs", with([](auto& m) { m.verifiedLength = 99; })},
      {"host size below end", with([](auto& m) { m.size = 149; })},
      {"verified range outside window", with([](auto& m) { m.verifiedEndOffset = 151; })},
      {"stored fingerprint offset", with([](auto& m) { m.fingerprintOffset = 50; })},
      {"fingerprint on disk", good, 100, "fe"},
  };
  for (const auto& c : cases) {
    EXPECT_FALSE(rawCacheStorageIsValid(c.fingerprint, 86, c.manifest, true, c.diskLength)) << c.name;
  }
}

TEST(RawCacheManifest, cache_keys_join_host_agent_and_path_and_name_files_in_base64url) {
  auto key = chatCacheKey(AgentKind::pi, "/home/ü/s.jsonl", "host|1");
  EXPECT_EQ(key, "host|1|pi|/home/ü/s.jsonl");
  // The padding signs stay in the name, which a decoder of stored names must expect.
  EXPECT_EQ(rawCacheBaseName("a|b/"), "YXxiLw==");
  // A 300-byte key would need 400 base64 characters, so a fixed-length name takes its place: 64
  // characters and the ".h" ending.
  auto hashed = rawCacheBaseName(std::string(300, 'k'));
  EXPECT_EQ(hashed.size(), 66u);
  EXPECT_EQ(hashed.substr(64), ".h");
  EXPECT_NE(hashed, rawCacheBaseName(std::string(301, 'k')));
}

}  // namespace
}  // namespace vessa
