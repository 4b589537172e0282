/*
 * Covers the form in which a composer draft leaves the editor: its storage key, its JSON payload
 * and the sealed content. Encoding lists the pasted files named in the text as attachments, and
 * decoding puts listed paths back at the end of the text. Sealing wraps the text under a versioned
 * key, and opening needs that same key and version.
 */
#include "domain/composer/composer_draft_payload.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace vessa {
namespace {

TEST(ComposerDraftStorageKey, a_new_session_key_of_a_uuid_project_drops_its_host) {
  struct Case {
    const char* key;
    const char* stored;
  };
  // The project is what follows the last colon, so a host such as a:b may hold colons itself. The
  // host is dropped only when it is not empty and the project is a UUID with hyphens; the UUID
  // keeps its letter case. With any other project name the host stays in the key.
  const std::vector<Case> cases = {
      {"new:host-1:3F1C2B9E-5D7A-4C1E-9B2F-0A8D6E4C3B21", "new:3F1C2B9E-5D7A-4C1E-9B2F-0A8D6E4C3B21"},
      {"new:a:b:3f1c2b9e-5d7a-4c1e-9b2f-0a8d6e4c3b21", "new:3f1c2b9e-5d7a-4c1e-9b2f-0a8d6e4c3b21"},
      {"new::3f1c2b9e-5d7a-4c1e-9b2f-0a8d6e4c3b21", "new::3f1c2b9e-5d7a-4c1e-9b2f-0a8d6e4c3b21"},
      {"new:3f1c2b9e-5d7a-4c1e-9b2f-0a8d6e4c3b21", "new:3f1c2b9e-5d7a-4c1e-9b2f-0a8d6e4c3b21"},
      {"new:host-1:my-project", "new:host-1:my-project"},
      {"new:host-1:3f1c2b9e5d7a4c1e9b2f0a8d6e4c3b21", "new:host-1:3f1c2b9e5d7a4c1e9b2f0a8d6e4c3b21"},
      {"session:host-1:3f1c2b9e-5d7a-4c1e-9b2f-0a8d6e4c3b21", "session:host-1:3f1c2b9e-5d7a-4c1e-9b2f-0a8d6e4c3b21"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    EXPECT_EQ(composerDraftStorageKey(c.key), c.stored);
  }
}

TEST(DecodeComposerDraftPayload, attachments_the_text_lacks_are_placed_after_it_once) {
  struct Case {
    const char* name;
    const char* payload;
    std::optional<std::string> text;
  };
  // Text without attachments keeps its trailing blanks. Listed paths are trimmed, and duplicates,
  // empty strings and values that are not strings are skipped, so six entries add just /h/a.txt
  // and /h/b.png. A path in mid-sentence is moved, not repeated. An attachments value that is not
  // a list is ignored, but a missing or non-string text makes the whole payload nullopt.
  const std::vector<Case> cases = {
      {"text only", R"({"schema":2,"text":"fix the build  "})", "fix the build  "},
      {"attachments already in the text", R"({"text":"see /h/.vessalink/pasted/img-1.png","attachments":["/h/.vessalink/pasted/img-1.png"]})",
       "see /h/.vessalink/pasted/img-1.png"},
      {"a path inside the text moves to its end",
       R"({"text":"see /h/.vessalink/pasted/img-1.png now","attachments":["/h/.vessalink/pasted/img-1.png"]})",
       "see now /h/.vessalink/pasted/img-1.png"},
      {"missing paths appended once",
       R"({"text":"look","attachments":[" /h/a.txt ","/h/b.png","/h/a.txt","",7,null]})", "look /h/a.txt /h/b.png"},
      {"after a line break no space is added", "{\"text\":\"look\\n\",\"attachments\":[\"/h/a\"]}", "look\n/h/a"},
      {"blank text gives the paths alone", R"({"text":"   ","attachments":["/h/a"]})", "/h/a"},
      {"attachments not a list", R"({"text":"t","attachments":"/h/a"})", "t"},
      {"text as a number", R"({"text":5,"attachments":["/h/a"]})", std::nullopt},
      {"no text", R"({"attachments":["/h/a"]})", std::nullopt},
      {"not an object", R"(["text"])", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(decodeComposerDraftPayload(parseJson(c.payload)), c.text);
  }
}

TEST(ComposerDraftContent, a_sealed_draft_opens_only_with_the_key_and_version_it_was_sealed_with) {
  const std::string text = "fix it /h/.vessalink/pasted/file-1.txt";
  // The path stays in the text and is listed as well, which is why decoding has to avoid showing
  // it twice.
  EXPECT_EQ(encodeComposerDraftPayload(text),
            (Json{{"schema", 2}, {"text", text}, {"attachments", Json::array({"/h/.vessalink/pasted/file-1.txt"})}}));
  EXPECT_EQ(encodeComposerDraftPayload("plain")["attachments"], Json::array());

  const SemanticKey key = newSemanticKey(3);
  const Json sealed = sealComposerDraftText(text, key);
  // The key's version is stored in the open beside the sealed text, so a reader can tell which key
  // it needs.
  EXPECT_EQ(sealed["v"], 3);
  EXPECT_EQ(toJsonText(sealed).find("fix it"), std::string::npos) << "the text travels sealed";
  struct Case {
    const char* name;
    std::optional<std::int64_t> version;
    SemanticKey key;
    std::optional<std::string> opened;
  };
  // Each failing case changes one thing. The second and third pass the right key with a wrong or
  // absent version; the last passes a freshly made key under the right version, so the key itself
  // must be what fails. Failure is reported as nullopt.
  const std::vector<Case> cases = {
      {"its key", 3, key, text},
      {"another version named", 2, key, std::nullopt},
      {"no version named", std::nullopt, key, std::nullopt},
      {"another key", 3, SemanticKey{newSemanticKey(3).key, 3}, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(openComposerDraftContent(sealed, c.version, c.key), c.opened);
  }
}

}  // namespace
}  // namespace vessa
