/*
 * Exercises the registry file that devices share through a host: decoding, encoding, merging a
 * local index and star changes into it, and taking its records back into a local index. Most tests
 * build a registry by merging into the empty one, then look at the result, its encoded text or its
 * revision. Two rules run through them: the newer time wins, and a merge that changes nothing
 * returns the very object it was given. Ties are settled by content and keys are written in a
 * fixed order, so devices that merge in different orders end with the same bytes.
 */
#include "domain/host_sessions/host_session_registry.h"

#include <gtest/gtest.h>

namespace vessa {
namespace {

const std::string kProject = "/work/app";

// `mtimeMs` is what merging compares, so tests choose it to decide which record wins. The size
// stays at 10.
SessionIndexEntry entry(AgentKind agent, const std::string& id, std::int64_t mtimeMs,
                        std::optional<std::string> title = std::nullopt) {
  AgentSessionRef ref;
  ref.agent = agent;
  ref.id = id;
  ref.filePath = "/h/" + id + ".jsonl";
  ref.title = std::move(title);
  return SessionIndexEntry{.ref = ref, .mtimeMs = mtimeMs, .size = 10};
}

// `pendingIds` are sessions that are listed but not fetched yet; they go into the pending list and
// get no entry.
SessionIndex indexOf(const std::vector<SessionIndexEntry>& entries, const std::vector<std::string>& pendingIds = {}) {
  SessionIndex index;
  for (const auto& value : entries) index.entries.put(value.ref.indexKey(), std::make_shared<const SessionIndexEntry>(value));
  for (const auto& id : pendingIds) index.pending.push_back(PendingFetch{.id = id, .path = "/h/" + id + ".jsonl"});
  return index;
}

// Covers claude sessions of kProject; `at` is the time that star changes are compared by. Tests
// that need another kind build their mutation by hand.
HostSessionStarMutation mutation(const std::string& id, SessionListRole role, std::int64_t at,
                                 std::optional<std::string> title = std::nullopt) {
  return HostSessionStarMutation{.sessionKind = "agent",
                                 .agent = AgentKind::claude,
                                 .sessionId = id,
                                 .projectPath = kProject,
                                 .title = std::move(title),
                                 .listRole = role,
                                 .updatedAtMs = at};
}

// The revision is fixed at 4, so one change merged into this text gives 5.
std::string registryText(const std::string& sessions, const std::string& stars = "[]") {
  return R"({"v":1,"revision":4,"sessions":)" + sessions + R"(,"stars":)" + stars + "}";
}

// `fields` must start with a comma. Naming a key again replaces the value given earlier in the
// object, which lets a case override one default, such as "starred".
std::string starJson(const std::string& fields) {
  return R"({"sessionKind":"agent","agent":"claude","sessionId":"s1","projectPath":"/p","starred":true,"updatedAtMs":5)" +
         fields + "}";
}

TEST(HostSessionRegistryDecode, refuses_files_that_are_not_a_version_one_registry) {
  // The last two texts show that a star can refuse the whole file: a time or a title of the wrong
  // type is not skipped like the faults in the next test.
  for (const std::string& text :
       {std::string("not json"), std::string("[]"), std::string(R"({"v":2})"), std::string(R"({"revision":1})"),
        std::string(R"({"v":1,"sessions":{}})"), std::string(R"({"v":1,"stars":"x"})"),
        std::string(R"({"v":1,"revision":"3"})"), registryText("[]", "[" + starJson(R"(,"updatedAtMs":"5")") + "]"),
        registryText("[]", "[" + starJson(R"(,"title":7)") + "]")}) {
    EXPECT_EQ(decodeHostSessionRegistry(text), nullptr) << text;
  }
  // The version is the one field that must be there; a missing revision reads as 0, and a
  // fractional one is cut to a whole number.
  const auto bare = decodeHostSessionRegistry(R"({"v":1})");
  ASSERT_TRUE(bare);
  EXPECT_EQ(bare->revision, 0);
  EXPECT_EQ(decodeHostSessionRegistry(R"({"v":1,"revision":7.9})")->revision, 7);
}

TEST(HostSessionRegistryDecode, reads_stars_one_by_one) {
  struct Case {
    std::string json;
    std::optional<SessionListRole> role;  // none: skipped
    // The agent expected on the star that was read; it is not looked at when the star is skipped.
    std::optional<AgentKind> agent = AgentKind::claude;
  };
  // A role that is misspelt or not a string falls back to the "starred" flag: "FollowUp" reads as
  // starred, and 2 beside false reads as none. An unknown agent drops an agent star, since its
  // identity depends on it, but a tmux star stays and just has no agent. A star without a time is
  // skipped, as it could not be compared in a merge.
  const std::vector<Case> cases = {
      {starJson(""), SessionListRole::starred},
      {starJson(R"(,"starred":false)"), SessionListRole::none},
      {starJson(R"(,"listRole":"followUp")"), SessionListRole::followUp},
      {starJson(R"(,"listRole":"FollowUp")"), SessionListRole::starred},
      {starJson(R"(,"listRole":2,"starred":false)"), SessionListRole::none},
      {starJson(R"(,"starred":"true")"), std::nullopt},
      {starJson(R"(,"sessionId":"")"), std::nullopt},
      {starJson(R"(,"sessionKind":"window")"), std::nullopt},
      {starJson(R"(,"agent":"gemini")"), std::nullopt},
      {starJson(R"(,"sessionKind":"tmux","agent":"gemini")"), SessionListRole::starred, std::nullopt},
      {R"({"sessionKind":"agent","agent":"claude","sessionId":"s1","projectPath":"/p","starred":true})", std::nullopt},
      // Skipped before its title is looked at.
      {starJson(R"(,"sessionKind":"x","title":7)"), std::nullopt},
  };
  for (const Case& c : cases) {
    const auto registry = decodeHostSessionRegistry(registryText("[]", "[" + c.json + "]"));
    ASSERT_TRUE(registry) << c.json;
    if (!c.role) {
      EXPECT_TRUE(registry->stars.empty()) << c.json;
      continue;
    }
    ASSERT_EQ(registry->stars.size(), 1u) << c.json;
    const HostSessionStar& star = registry->stars.begin()->second;
    EXPECT_EQ(star.listRole, *c.role) << c.json;
    EXPECT_EQ(star.agent, c.agent) << c.json;
    EXPECT_EQ(star.starred(), *c.role != SessionListRole::none) << c.json;
  }
}

TEST(HostSessionRegistryDecode, skips_records_without_a_valid_identity) {
  // The first record is the one that survives. The others fail one by one: a space in the id, an
  // unknown agent, a size that is a string, and no project path. Unlike a wrongly typed star
  // title, these faults cost a single record and not the file.
  const auto registry = decodeHostSessionRegistry(registryText(
      R"([{"projectPath":"/p","ref":{"agent":"claude","id":"0a1b2c3d","filePath":"/h/a.jsonl","title":"  "},"mtimeMs":9.7},)"
      R"({"projectPath":"/p","ref":{"agent":"claude","id":"bad id","filePath":"/h/b.jsonl"}},)"
      R"({"projectPath":"/p","ref":{"agent":"gemini","id":"0a1b2c3e","filePath":"/h/c.jsonl"}},)"
      R"({"projectPath":"/p","ref":{"agent":"claude","id":"0a1b2c3f","filePath":"/h/d.jsonl"},"size":"big"},)"
      R"({"ref":{"agent":"claude","id":"0a1b2c40","filePath":"/h/e.jsonl"}}])"));
  ASSERT_TRUE(registry);
  ASSERT_EQ(registry->sessions.size(), 1u);
  const HostSessionRecord& record = registry->sessions.at("claude:0a1b2c3d");
  // A fractional time is cut to 9, and a missing size becomes -1, which cannot be mistaken for a
  // real size.
  EXPECT_EQ(record.entry.mtimeMs, 9);
  EXPECT_EQ(record.entry.size, -1);
  EXPECT_EQ(record.entry.ref.title, std::nullopt) << "a blank title is dropped";
  EXPECT_EQ(record.entry.titleScan, TitleScan::done) << "the stored ref had a title";
  EXPECT_TRUE(registry->needsRewrite);
}

TEST(HostSessionRegistryTitles, are_trimmed_and_cut_to_240_code_points) {
  std::string long300;
  // Two code points, an emoji of 4 bytes and an "a", take 5 bytes, so the 300 make 750 bytes. The
  // cut at 240 code points keeps 120 such pairs, which is 600 bytes. Counting bytes or UTF-16
  // units would cut elsewhere.
  for (int i = 0; i < 300; ++i) long300 += i % 2 ? "a" : "\xF0\x9F\x98\x80";  // U+1F600 counts once
  const auto compacted = compactSessionTitle(long300);
  ASSERT_TRUE(compacted);
  EXPECT_EQ(*compacted, long300.substr(0, 120 * 5));
  EXPECT_EQ(compactSessionTitle(std::string(" \t\n")), std::nullopt);
  EXPECT_EQ(compactSessionTitle(std::string(" Fix login  ")), "Fix login");

  // Blank titles come in on both paths, the index entry and the star change, and merging has to
  // drop both so that no "title" key is written.
  auto registry = mergeHostSessionRegistry(emptyHostSessionRegistry(), indexOf({entry(AgentKind::claude, "0a1b2c3d", 1, "   ")}),
                                           kProject, {mutation("s1", SessionListRole::pinned, 1, " ")});
  const std::string text = encodeHostSessionRegistry(*registry);
  EXPECT_EQ(text.find("\"title\""), std::string::npos) << text;
}

TEST(HostSessionRegistryEncode, writes_keys_in_order_with_the_revision_up_front) {
  auto first = entry(AgentKind::codex, "0a1b2c3d", 5, "Codex one");
  // The time is given as local but must be written in UTC with a Z, so that devices in different
  // zones write the same text.
  first.ref.updatedAt = Instant::fromMillisecondsSinceEpoch(1'700'000'000'000, /*isUtc=*/false);
  // Set to show that it is left out: the expected text below has no activity reason.
  first.ref.activityReason = "Reading x";
  first.ref.spawnedByAgent = true;
  const auto registry = mergeHostSessionRegistry(
      emptyHostSessionRegistry(), indexOf({first, entry(AgentKind::claude, "ffff0000", 3)}), kProject,
      {HostSessionStarMutation{.sessionKind = "tmux", .sessionId = "build", .projectPath = kProject,
                               .listRole = SessionListRole::followUp, .done = true, .updatedAtMs = 8}});
  const std::string text = encodeHostSessionRegistry(*registry);
  // The sessions come out by key, claude before codex, although the index was given codex first.
  // Optional fields are omitted when unset: the claude record has no title, time or spawned flag,
  // and the tmux star has no agent. The star's flags are written even when false.
  EXPECT_EQ(text,
            R"({"v":1,"revision":1,"sessions":[)"
            R"({"projectPath":"/work/app","ref":{"agent":"claude","id":"ffff0000","filePath":"/h/ffff0000.jsonl"},"mtimeMs":3,"size":10},)"
            R"({"projectPath":"/work/app","ref":{"agent":"codex","id":"0a1b2c3d","filePath":"/h/0a1b2c3d.jsonl","title":"Codex one",)"
            R"("updatedAt":"2023-11-14T22:13:20.000Z","spawnedByAgent":true},"mtimeMs":5,"size":10}],)"
            R"("stars":[{"sessionKind":"tmux","sessionId":"build","projectPath":"/work/app","starred":true,)"
            R"("listRole":"followUp","done":true,"hidden":false,"updatedAtMs":8}]})");
  // Keeps the revision within the first 128 bytes, so the start of the file is enough to find it.
  EXPECT_LT(text.find("\"revision\""), 128u);

  // Reading the text and writing it again must give the same bytes and ask for no rewrite, or
  // unchanged files would keep producing new ones.
  const auto decoded = decodeHostSessionRegistry(text);
  ASSERT_TRUE(decoded);
  EXPECT_FALSE(decoded->needsRewrite);
  EXPECT_EQ(encodeHostSessionRegistry(*decoded), text);
  EXPECT_EQ(decoded->sessions.at("codex:0a1b2c3d").entry.ref.updatedAt->millisecondsSinceEpoch(), 1'700'000'000'000);
}

TEST(HostSessionRegistryDecode, accepts_times_without_a_zone) {
  const auto registry = decodeHostSessionRegistry(registryText(
      R"([{"projectPath":"/p","ref":{"agent":"claude","id":"0a1b2c3d","filePath":"/h/a.jsonl","updatedAt":"2026-01-02T03:04:05.000"}}])"));
  ASSERT_TRUE(registry);
  const auto& updatedAt = registry->sessions.at("claude:0a1b2c3d").entry.ref.updatedAt;
  ASSERT_TRUE(updatedAt);
  // A time without a zone is taken as local. Asking for the local hour makes the check independent
  // of the zone the test runs in.
  EXPECT_FALSE(updatedAt->isUtc());
  EXPECT_EQ(updatedAt->toLocal().hour(), 3);
}

TEST(HostSessionRegistryMerge, returns_the_same_object_when_nothing_changes) {
  // The comparisons below are between pointers, not contents: getting the same object back is how
  // a caller can tell that nothing changed. This also needs emptyHostSessionRegistry to hand out
  // one shared object.
  const auto index = indexOf({entry(AgentKind::claude, "0a1b2c3d", 5)});
  const auto once = mergeHostSessionRegistry(emptyHostSessionRegistry(), index, kProject, {});
  EXPECT_EQ(once->revision, 1);
  EXPECT_EQ(mergeHostSessionRegistry(once, index, kProject, {}), once);
  EXPECT_EQ(mergeHostSessionRegistry(emptyHostSessionRegistry(), SessionIndex{}, kProject, {}), emptyHostSessionRegistry());
}

TEST(HostSessionRegistryMerge, rewrites_a_file_whose_titles_were_compacted) {
  // The title has a trailing space that is trimmed on reading, and the record belongs to a project
  // that the merge below does not touch.
  const auto read = decodeHostSessionRegistry(registryText(
      R"([{"projectPath":"/other","ref":{"agent":"claude","id":"0a1b2c3d","filePath":"/h/a.jsonl","title":"Title "}}])"));
  ASSERT_TRUE(read && read->needsRewrite);
  const auto merged = mergeHostSessionRegistry(read, SessionIndex{}, "/no-records-here", {});
  // The index is empty and there are no star changes, so the rewrite flag is what forces a new
  // object. The revision goes from 4 to 5, the flag is cleared and the foreign record stays.
  ASSERT_NE(merged, read);
  EXPECT_EQ(merged->revision, 5);
  EXPECT_FALSE(merged->needsRewrite);
  EXPECT_EQ(merged->sessions.size(), 1u);
}

TEST(HostSessionRegistryMerge, removes_only_the_project_records_its_index_lost) {
  auto registry = mergeHostSessionRegistry(
      emptyHostSessionRegistry(),
      indexOf({entry(AgentKind::claude, "0a1b2c3d", 1), entry(AgentKind::claude, "0a1b2c3e", 1),
               entry(AgentKind::claude, "0a1b2c3f", 1)}),
      kProject, {});
  // Puts a record under a second project, to show later that merging kProject leaves it alone.
  registry = mergeHostSessionRegistry(registry, indexOf({entry(AgentKind::codex, "0b000000", 1)}), "/other", {});

  // One still listed, one waiting to be fetched, one gone.
  const auto after = mergeHostSessionRegistry(registry, indexOf({entry(AgentKind::claude, "0a1b2c3d", 1)}, {"0a1b2c3e"}),
                                              kProject, {});
  // The revision rises once for the merge, however much it changes. A pending session keeps its
  // record because it is still listed, just not fetched.
  EXPECT_EQ(after->revision, registry->revision + 1);
  EXPECT_TRUE(after->sessions.contains("claude:0a1b2c3d"));
  EXPECT_TRUE(after->sessions.contains("claude:0a1b2c3e"));
  EXPECT_FALSE(after->sessions.contains("claude:0a1b2c3f"));
  EXPECT_TRUE(after->sessions.contains("codex:0b000000"));

  // An empty index with nothing pending removes all records of this project, so a caller must not
  // pass one merely because its index has not loaded.
  const auto emptied = mergeHostSessionRegistry(after, SessionIndex{}, kProject, {});
  ASSERT_EQ(emptied->sessions.size(), 1u);
  EXPECT_EQ(emptied->sessions.begin()->second.projectPath, "/other");
}

TEST(HostSessionRegistryMerge, a_newer_record_moves_a_session_to_its_project) {
  // The key holds the agent and the id but no project, so a session has one record and belongs to
  // one project at a time. With 5 stored, a time of 4 from another project changes nothing and 6
  // moves it.
  auto registry = mergeHostSessionRegistry(emptyHostSessionRegistry(), indexOf({entry(AgentKind::claude, "0a1b2c3d", 5)}),
                                           "/old", {});
  const auto older = mergeHostSessionRegistry(registry, indexOf({entry(AgentKind::claude, "0a1b2c3d", 4)}), "/new", {});
  EXPECT_EQ(older->sessions.at("claude:0a1b2c3d").projectPath, "/old");
  const auto newer = mergeHostSessionRegistry(registry, indexOf({entry(AgentKind::claude, "0a1b2c3d", 6)}), "/new", {});
  EXPECT_EQ(newer->sessions.at("claude:0a1b2c3d").projectPath, "/new");
}

TEST(HostSessionRegistryMerge, star_changes_follow_the_newer_time) {
  const auto starred = mergeHostSessionRegistry(emptyHostSessionRegistry(), SessionIndex{}, kProject,
                                                {mutation("s1", SessionListRole::pinned, 100)});
  // One millisecond older is enough to lose, and the losing change gives back the same object.
  const auto older = mergeHostSessionRegistry(starred, SessionIndex{}, kProject, {mutation("s1", SessionListRole::none, 99)});
  EXPECT_EQ(older, starred);
  const auto newer = mergeHostSessionRegistry(starred, SessionIndex{}, kProject, {mutation("s1", SessionListRole::none, 101)});
  // The star is not erased but stays with the role none, so its time of 101 can still outweigh an
  // older change that arrives later.
  const HostSessionStar& star = newer->stars.at("agent:claude:s1");
  EXPECT_EQ(star.listRole, SessionListRole::none);
  EXPECT_FALSE(star.starred());
  EXPECT_EQ(newer->revision, starred->revision + 1);

  // An agent session is keyed by its agent, so a change that lacks one is ignored and the registry
  // comes back as it was.
  auto withoutAgent = mutation("s2", SessionListRole::starred, 1);
  withoutAgent.agent.reset();
  EXPECT_EQ(mergeHostSessionRegistry(newer, SessionIndex{}, kProject, {withoutAgent}), newer);
}

// Two devices merging the same facts in either order, equal times included,
// reach one file; each change raises the revision once.
TEST(HostSessionRegistryMerge, devices_converge_whatever_the_order) {
  // Both devices hold the same session with the same time but different titles, so time cannot
  // decide and the content has to.
  const auto laptopIndex = indexOf({entry(AgentKind::claude, "0a1b2c3d", 7, "Laptop title")});
  const auto desktopIndex = indexOf({entry(AgentKind::claude, "0a1b2c3d", 7, "Desktop title")});
  // The changes to s1 tie at 50, while those to s2 differ by one, 40 against 41. This puts a tie
  // and a plain win through the same merge.
  const std::vector laptopStars{mutation("s1", SessionListRole::pinned, 50, "A"), mutation("s2", SessionListRole::starred, 40)};
  const std::vector desktopStars{mutation("s1", SessionListRole::followUp, 50, "B"), mutation("s2", SessionListRole::none, 41)};

  // Encodes and decodes between merges, so the second device starts from what it would read in the
  // file and not from the first one's objects.
  const auto throughFile = [](const HostSessionRegistryPtr& registry) {
    return decodeHostSessionRegistry(encodeHostSessionRegistry(*registry));
  };
  const auto laptopFirst = throughFile(mergeHostSessionRegistry(
      throughFile(mergeHostSessionRegistry(emptyHostSessionRegistry(), laptopIndex, kProject, laptopStars)), desktopIndex,
      kProject, desktopStars));
  const auto desktopFirst = throughFile(mergeHostSessionRegistry(
      throughFile(mergeHostSessionRegistry(emptyHostSessionRegistry(), desktopIndex, kProject, desktopStars)), laptopIndex,
      kProject, laptopStars));

  EXPECT_EQ(encodeHostSessionRegistry(*laptopFirst), encodeHostSessionRegistry(*desktopFirst));
  // Two merges that both change something give revision 2. The equal texts above show that the
  // other order reaches the same number.
  EXPECT_EQ(laptopFirst->revision, 2);
  EXPECT_EQ(laptopFirst->sessions.at("claude:0a1b2c3d").entry.ref.title, "Laptop title") << "the larger record text wins";
  EXPECT_EQ(laptopFirst->stars.at("agent:claude:s1").listRole, SessionListRole::followUp) << "title B sorts after A";
  EXPECT_EQ(laptopFirst->stars.at("agent:claude:s2").listRole, SessionListRole::none);
}

TEST(HostSessionRegistryEncode, sorts_keys_as_text) {
  // By id alone 00000001 would come first. The key starts with the agent's name, so both claude
  // records go before the codex one, whatever order the index was built in.
  const auto registry = mergeHostSessionRegistry(
      emptyHostSessionRegistry(),
      indexOf({entry(AgentKind::codex, "00000001", 1), entry(AgentKind::claude, "ffffffff", 1),
               entry(AgentKind::claude, "00000002", 1)}),
      kProject, {});
  const std::string text = encodeHostSessionRegistry(*registry);
  const auto first = text.find("00000002");
  const auto second = text.find("ffffffff");
  const auto third = text.find("00000001");
  EXPECT_LT(first, second);
  EXPECT_LT(second, third);
}

// Registry keys compare in UTF-16 code units: a character beyond the BMP
// sorts before one from U+E000 up, though its UTF-8 bytes are larger.
TEST(Utf16TextLess, orders_by_utf16_code_units) {
  const Utf16TextLess less;
  const std::string fullwidth = "tmux:\xEF\xBC\x81";   // U+FF01
  const std::string emoji = "tmux:\xF0\x9F\x98\x80";  // U+1F600
  // The emoji is the surrogate pair D83D DE00 in UTF-16, and D83D is below FF01. Comparing bytes
  // would say the opposite, as F0 is above EF.
  EXPECT_TRUE(less(emoji, fullwidth));
  EXPECT_FALSE(less(fullwidth, emoji));
  EXPECT_TRUE(less("tmux:\xC3\xA9", emoji)) << "U+00E9";
  // A text that is the start of another sorts first, and a text is not less than itself, which an
  // ordered map needs from its comparison.
  EXPECT_TRUE(less("tmux:a", "tmux:ab"));
  EXPECT_FALSE(less("tmux:a", "tmux:a"));
  EXPECT_TRUE(less("agent:claude:s", "tmux:a"));
}

TEST(MergeSessionIndexFromHost, takes_newer_records_of_its_project_only) {
  // Filled by hand and not through a merge, which would trim the title " Remote " before the code
  // under test sees it.
  auto registryValue = std::make_shared<HostSessionRegistry>();
  const auto put = [&](const std::string& project, SessionIndexEntry value) {
    // The key is taken out first because `value` is moved into the record on the next line.
    auto key = value.ref.indexKey();
    registryValue->sessions.insert_or_assign(std::move(key), HostSessionRecord{project, std::move(value)});
  };
  // Has the same time as its local counterpart and differs in this flag alone, to show that the
  // flag is taken over without a newer time.
  auto spawned = entry(AgentKind::claude, "0000000b", 5);
  spawned.ref.spawnedByAgent = true;
  put(kProject, entry(AgentKind::claude, "0000000a", 9, " Remote "));
  put(kProject, spawned);
  put(kProject, entry(AgentKind::claude, "0000000c", 1));
  put(kProject, entry(AgentKind::claude, "0000000d", 4));
  put("/other", entry(AgentKind::claude, "0000000e", 9));

  // Marked as missing locally, with a time of 3 against 9 on the host. Taking the newer record
  // must also clear the mark.
  auto missing = entry(AgentKind::claude, "0000000a", 3);
  missing.missingSinceMs = 2;
  // Of the host's records, a is newer, b ties, c is older with 1 against 8, d is unknown here and
  // e belongs to another project. The pending f has no record on the host and must stay pending.
  const auto local = std::make_shared<const SessionIndex>(indexOf(
      {missing, entry(AgentKind::claude, "0000000b", 5), entry(AgentKind::claude, "0000000c", 8)}, {"0000000f"}));

  const auto merged = mergeSessionIndexFromHost(local, *registryValue, kProject);
  ASSERT_NE(merged, local);
  std::vector<std::string> keys;
  for (const auto& [key, value] : merged->entries.items()) keys.push_back(key);
  // The result has d added and e left out, with the keys in order.
  EXPECT_EQ(keys, (std::vector<std::string>{"claude:0000000a", "claude:0000000b", "claude:0000000c", "claude:0000000d"}));
  const auto& taken = *merged->entries.find("claude:0000000a");
  EXPECT_EQ(taken.mtimeMs, 9);
  EXPECT_EQ(taken.ref.title, "Remote");
  EXPECT_EQ(taken.missingSinceMs, std::nullopt);
  EXPECT_TRUE(merged->entries.find("claude:0000000b")->ref.spawnedByAgent);
  EXPECT_EQ(merged->entries.find("claude:0000000c")->mtimeMs, 8) << "a newer local entry stays";
  EXPECT_EQ(merged->pending.size(), 1u);

  // A second merge finds nothing more to take and returns the same object, so repeating a sync
  // does not look like a change.
  EXPECT_EQ(mergeSessionIndexFromHost(merged, *registryValue, kProject), merged);
}

}  // namespace
}  // namespace vessa
