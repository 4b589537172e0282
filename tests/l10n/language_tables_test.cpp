// The German, Dutch, French, Italian, Spanish, Portuguese, Indonesian, Turkish,
// Russian, Japanese, Korean and Chinese tables at the counts and texts where their wording departs from
// English: plural forms, grouped numbers, fixed limits, reordered values, the
// pieces views join, and the texts that stay English.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "l10n/gen/app_localizations.h"

namespace vessa {
namespace {

// Looks up a catalogue by language and optional country; a null country leaves countryCode unset.
// A script can't be passed here, so the Chinese test calls lookupAppLocalizations() itself for
// Hans and Hant.
std::shared_ptr<const AppLocalizations> table(const char* language, const char* country = nullptr) {
  AppLocale locale{language};
  if (country) locale.countryCode = country;
  return lookupAppLocalizations(locale);
}

// One row of a table check. Both texts are copied into strings, so a row doesn't depend on the
// temporary string an assembled text comes in. The label stays a bare pointer and has to outlive
// the row, as a literal does.
struct Case {
  // Fixed texts come as views, assembled ones as strings.
  Case(const char* what, std::string_view got, std::string_view expected) : what(what), got(got), expected(expected) {}
  const char* what;
  std::string got;
  std::string expected;
};

void expectAll(const std::vector<Case>& cases) {
  // EXPECT lets the remaining rows run after a mismatch. Every row fails at this one source line,
  // so the label is what tells them apart in the output.
  for (const Case& c : cases) EXPECT_EQ(c.got, c.expected) << c.what;
}

TEST(LanguageTables, german_counts_numbers_and_kept_texts) {
  // Swiss German reads the plain German table, so numbers group with a dot and not with the Swiss
  // apostrophe.
  const auto de = table("de", "CH");
  EXPECT_EQ(de->localeName(), "de");
  // A message with its own zero text drops the number: importing 0 projects reads "Projekte
  // importieren", while 0 notes take the plural, "0 Notizen". Grouping also belongs to the
  // message, so 1500 is 1.500 for turns but 1500 for sessions. Pieces that views join carry their
  // own spaces: shellDevice() starts with one and chatRecap() ends with one, and trimming either
  // would run the words together.
  expectAll({
      {"import 0", de->shellRecentProjectsImport(0), "Projekte importieren"},
      {"import 1", de->shellRecentProjectsImport(1), "1 Projekt importieren"},
      {"import 2", de->shellRecentProjectsImport(2), "2 Projekte importieren"},
      {"notes 0, no zero form", de->chatNotes(0), "0 Notizen"},
      {"rolled back 1", de->commonRolledBackTurns(1), "1 Gesprächsrunde zurückgesetzt"},
      {"rolled back 1500, grouped", de->commonRolledBackTurns(1500), "1.500 Gesprächsrunden zurückgesetzt"},
      {"sessions 1500, plain", de->shellRecentProjectsSessions(1500), "1500 Sitzungen"},
      {"names sync", de->profileNamesSyncAfterConnect(1), "1 Projekt – Namen werden nach dem Verbinden synchronisiert"},
      {"unpin nothing", de->chatUnpin2(""), "„“ nicht mehr anheften?"},
      {"exit", de->commonExit(), "Beenden"},
      {"kill", de->commonKill(), "Beenden"},
      {"kept English", de->hiddenRevealIncomingTitle(), "Show hidden sessions?"},
      {"ok", de->commonOk(), "OK"},
      {"too long", de->sessionIdeaTooLongCharacters(4321, "4000"),
       "Diese Idee ist zu lang (4321 von 4000 Zeichen). Kürze sie oder starte eine Sitzung."},
      {"no addresses", de->reachableEndpointsSummary(0), "Keine externen Adressen"},
      {"joined after a name", de->shellDevice(), " (Dieses Gerät)"},
      {"joined before the recap", de->chatRecap(), "Zusammenfassung: "},
      {"error prefix", de->chatBadState(), "Bad state: "},
      {"definition join", de->chatText6("abc"), "abc — "},
  });
}

TEST(LanguageTables, dutch_counts_numbers_and_placements) {
  const auto nl = table("nl", "BE");
  EXPECT_EQ(nl->localeName(), "nl");
  // Whether 1 gets a singular depends on the message: chatAttachments(1) has a one form and gives
  // "1 bijlage", while chatTools(1) falls through to the general form and gives "1 tools". Of
  // shellDevice() only the first character is checked, the space that parts it from the name
  // before it.
  expectAll({
      {"attachments 0", nl->chatAttachments(0), "0 bijlagen"},
      {"attachments 1", nl->chatAttachments(1), "1 bijlage"},
      {"attachments 4000, plain", nl->chatAttachments(4000), "4000 bijlagen"},
      {"rolled back 4000, grouped", nl->commonRolledBackTurns(4000), "4.000 beurten teruggedraaid"},
      {"tools 1, no one form", nl->chatTools(1), "1 tools"},
      {"steps 1, no one form", nl->chatSteps(1), "1 stappen"},
      {"no addresses", nl->reachableEndpointsSummary(0), "Geen externe adressen"},
      {"import 0", nl->shellRecentProjectsImport(0), "Projecten importeren"},
      {"names sync", nl->profileNamesSyncAfterConnect(2), "2 projecten — namen synchroniseren na verbinding"},
      {"fixed limit", nl->reachableEndpointsFull(8), "Je kunt maximaal 8 adressen opslaan."},
      {"too long", nl->sessionIdeaTooLongCharacters(4123, "4000"),
       "Dit idee is te lang (4123 van 4000 tekens). Kort het in of start een sessie."},
      {"object first", nl->commonRemoveComputerTitle("studio"), "studio verwijderen"},
      {"quoted name", nl->shellDeleteHost("studio"), "Host \"studio\" verwijderen?"},
      {"formal only here", nl->commonReSignedOutSign(), "U bent uitgelogd. Log in en probeer opnieuw."},
      {"joined after a name", nl->shellDevice().substr(0, 1), " "},
      {"error prefix", nl->chatBadState(), "Bad state: "},
  });
}

TEST(LanguageTables, french_counts_numbers_and_shared_words) {
  const auto fr = table("fr", "CA");
  EXPECT_EQ(fr->localeName(), "fr");
  // French counts 0 as singular, so chatAgents(0) gives "0 agent", and a message needs a separate
  // zero text to say "Aucune adresse externe". Grouped digits are split by U+202F, a narrow
  // no-break space, so an ordinary space in the expected text would not match. The recap row reads
  // the last two characters and needs a text at least that long, as substr() throws when the start
  // lies past the end.
  expectAll({
      {"no addresses", fr->reachableEndpointsSummary(0), "Aucune adresse externe"},
      {"one address", fr->reachableEndpointsSummary(1), "1 adresse externe"},
      {"three addresses", fr->reachableEndpointsSummary(3), "3 adresses externes"},
      {"import 0", fr->shellRecentProjectsImport(0), "Importer les projets"},
      {"import 1", fr->shellRecentProjectsImport(1), "Importer 1 projet"},
      {"faces added", fr->profileFontFacesAdded(2, "Bold, Italic"), "2 styles ajoutés : Bold, Italic"},
      {"agents 0 takes the one form", fr->chatAgents(0), "0 agent"},
      {"agents a million, many", fr->chatAgents(1000000), "1000000 agents"},
      // Zero is "one" in French: a rollback of no turns must not read as one.
      {"rolled back 0", fr->commonRolledBackTurns(0), "Retour arrière effectué sur 0 échange"},
      {"rolled back 1234, French grouping", fr->commonRolledBackTurns(1234),
       "Retour arrière effectué sur 1\u202f234 échanges"},
      {"go back", fr->previewGoBack(), "Retour"},
      {"file preview go back", fr->filePreviewGoBack(), "Retour"},
      {"feedback", fr->profileFeedback(), "Retour"},
      {"undo", fr->markdownEditorUndo(), "Annuler"},
      {"cancel", fr->commonCancel(), "Annuler"},
      {"remove", fr->profileRemove(), "Supprimer"},
      {"setup remove", fr->setupRemove(), "Supprimer"},
      {"joined after a name", std::string("atelier") + std::string(fr->shellDevice()), "atelier (Cet appareil)"},
      {"joined before the recap", fr->chatRecap().substr(fr->chatRecap().size() - 2), ": "},
      {"kept English", fr->hiddenRevealIncomingTitle(), "Show hidden sessions?"},
  });
}

TEST(LanguageTables, italian_counts_numbers_and_quotes) {
  const auto it = table("it", "CH");
  EXPECT_EQ(it->localeName(), "it");
  // The verb agrees with the count as well as the noun, so the whole sentence depends on the
  // plural form: "Ripristinato 1 turno" but "Ripristinati 1.234 turni". Zero takes the plural
  // here, "0 agenti", unlike in French. Quotes differ by message too, angled in chatUnpin2() and
  // straight in shellDeleteHost().
  expectAll({
      {"no addresses", it->reachableEndpointsSummary(0), "Nessun indirizzo esterno"},
      {"one address", it->reachableEndpointsSummary(1), "1 indirizzo esterno"},
      {"two addresses", it->reachableEndpointsSummary(2), "2 indirizzi esterni"},
      {"import 0", it->shellRecentProjectsImport(0), "Importa progetti"},
      {"import 1", it->shellRecentProjectsImport(1), "Importa 1 progetto"},
      {"import 5", it->shellRecentProjectsImport(5), "Importa 5 progetti"},
      {"import a million, many, plain", it->shellRecentProjectsImport(1000000), "Importa 1000000 progetti"},
      {"rolled back 1", it->commonRolledBackTurns(1), "Ripristinato 1 turno"},
      // Swiss Italian reads the table's own grouping, not the Swiss apostrophe.
      {"rolled back 1234", it->commonRolledBackTurns(1234), "Ripristinati 1.234 turni"},
      {"skills 1", it->chatSkills(1), "1 skill"},
      {"skills 3, no plural ending", it->chatSkills(3), "3 skill"},
      {"agents 0", it->chatAgents(0), "0 agenti"},
      {"unpin in angle quotes", it->chatUnpin2("Demo"), "Rimuovere «Demo»?"},
      {"delete host, straight quotes", it->shellDeleteHost("Demo"), "Eliminare host \"Demo\"?"},
      {"setup remove", it->setupRemove(), "Rimuovi"},
      {"kept English", it->hiddenRevealIncomingTitle(), "Show hidden sessions?"},
  });
}

TEST(LanguageTables, spanish_counts_numbers_and_shared_words) {
  // 419 is the region code for Latin America, digits where most regions have letters; it reads the
  // plain es table.
  const auto es = table("es", "419");
  EXPECT_EQ(es->localeName(), "es");
  // Whole millions are a plural category of their own in Spanish and take "de" before the noun:
  // 1000000 gives "1000000 de direcciones externas", but 1500000 leaves a remainder of 500000 and
  // reads as an ordinary plural. commonRolledBackTurns() has no text for that category, so a
  // million turns falls back to the ordinary plural.
  expectAll({
      {"no addresses", es->reachableEndpointsSummary(0), "Sin direcciones externas"},
      {"one address", es->reachableEndpointsSummary(1), "1 dirección externa"},
      {"two addresses", es->reachableEndpointsSummary(2), "2 direcciones externas"},
      {"a million addresses, many", es->reachableEndpointsSummary(1000000), "1000000 de direcciones externas"},
      {"a million and a half, other", es->reachableEndpointsSummary(1500000), "1500000 direcciones externas"},
      {"sessions 0", es->shellRecentProjectsSessions(0), "0 sesiones"},
      {"more found 1", es->shellRecentProjectsMoreFound(1), "Más resultados (1)"},
      {"rolled back 1", es->commonRolledBackTurns(1), "Se revirtió 1 turno"},
      {"rolled back a million, no many form", es->commonRolledBackTurns(1000000), "Se revirtieron 1.000.000 turnos"},
      {"names sync, four digits grouped", es->profileNamesSyncAfterConnect(12345),
       "12.345 proyectos — los nombres se sincronizan al conectar"},
      {"edits 3", es->chatEdits(3), "3 cambios"},
      {"thought", es->chatThought(), "Pensamiento"},
      {"thinking", es->chatThinking(), "Pensamiento"},
      {"move up", es->markdownBlockMoveUp(), "Subir"},
      {"move down", es->markdownBlockMoveDown(), "Bajar"},
      {"setup remove", es->setupRemove(), "Quitar"},
  });
}

TEST(LanguageTables, portuguese_counts_and_the_brazilian_variant) {
  const auto pt = table("pt", "PT");
  const auto brazilian = table("pt", "BR");
  EXPECT_EQ(pt->localeName(), "pt");
  EXPECT_EQ(brazilian->localeName(), "pt_BR");
  // Zero is singular in both tables, so 0 agents reads "0 agente"; a message with a zero text,
  // such as the address summary, never gets to that rule. The whole number decides and not its
  // last digit, so 21 is plural. The inherited text is compared with what pt returns instead of a
  // literal, so the row still holds when the Portuguese word changes.
  expectAll({
      {"agents 0 takes the one form", pt->chatAgents(0), "0 agente"},
      {"agents 1", pt->chatAgents(1), "1 agente"},
      {"agents 2", pt->chatAgents(2), "2 agentes"},
      {"agents 21", pt->chatAgents(21), "21 agentes"},
      {"agents a million", pt->chatAgents(1000000), "1000000 agentes"},
      {"no addresses", pt->reachableEndpointsSummary(0), "Nenhum endereço externo"},
      {"import 0", pt->shellRecentProjectsImport(0), "Importar projetos"},
      {"import 1", pt->shellRecentProjectsImport(1), "Importar 1 projeto"},
      {"rolled back 1", pt->commonRolledBackTurns(1), "1 turno revertido"},
      {"rolled back 0", pt->commonRolledBackTurns(0), "0 turno revertido"},
      {"joined after a name", std::string("estúdio") + std::string(pt->shellDevice()), "estúdio (Este dispositivo)"},
      {"wakeups 3, Brazilian", brazilian->chatWakeups(3), "3 ativações agendadas"},
      {"wakeups 0, Brazilian", brazilian->chatWakeups(0), "0 ativação agendada"},
      {"wakeups as Portugal reads them", pt->chatWakeups(3), "3 ativações agendadas"},
      {"a text the variant inherits", brazilian->commonCancel(), pt->commonCancel()},
  });
}

TEST(LanguageTables, indonesian_reads_every_count_through_other) {
  // "in" is the older code for Indonesian, yet the catalogue it reaches names itself by the
  // current one, id.
  const auto id = table("in", "ID");
  EXPECT_EQ(id->localeName(), "id");
  // Indonesian has a single plural category, so the noun is the same after 0, 1 and 1234. Only a
  // separate zero text departs from it: reachableEndpointsSummary(0) has one, while
  // shellRecentProjectsImportFailed(0) prints the 0.
  expectAll({
      {"agents 0", id->chatAgents(0), "0 agen"},
      {"agents 1", id->chatAgents(1), "1 agen"},
      {"agents 2", id->chatAgents(2), "2 agen"},
      {"agents 1234, plain", id->chatAgents(1234), "1234 agen"},
      {"tools 1, no one form", id->chatTools(1), "1 alat"},
      {"rolled back 1", id->commonRolledBackTurns(1), "1 giliran dibatalkan"},
      {"rolled back 1234, grouped", id->commonRolledBackTurns(1234), "1.234 giliran dibatalkan"},
      {"names sync 2500", id->profileNamesSyncAfterConnect(2500),
       "2.500 proyek — nama disinkronkan setelah tersambung"},
      {"import failed 0, no zero form", id->shellRecentProjectsImportFailed(0), "Tidak dapat menambahkan 0 proyek."},
      {"no addresses", id->reachableEndpointsSummary(0), "Tidak ada alamat eksternal"},
      {"remove a profile", id->profileRemove(), "Hapus"},
      {"remove an address", id->reachableEndpointRemove(), "Hapus"},
      {"setup remove", id->setupRemove(), "Hapus"},
      {"joined after a name", id->shellDevice(), " (Perangkat ini)"},
      {"joined before the recap", id->chatRecap(), "Rangkuman: "},
  });
}

TEST(LanguageTables, turkish_counts_and_values_before_the_verb) {
  const auto tr = table("tr", "CY");
  EXPECT_EQ(tr->localeName(), "tr");
  // A Turkish noun stays singular after a number, so 1, 2 and 21 attachments all read "ek".
  // profileVia() puts its second argument first, and two different letters make a mix-up show. A
  // case ending would have to follow the vowels of a name known only at run time, so
  // commonVessaLinkIsnT() puts the separate word "üzerinde" after the name and leaves the name
  // untouched.
  expectAll({
      {"attachments 1", tr->chatAttachments(1), "1 ek"},
      {"attachments 0", tr->chatAttachments(0), "0 ek"},
      {"attachments 2", tr->chatAttachments(2), "2 ek"},
      {"attachments 5", tr->chatAttachments(5), "5 ek"},
      {"attachments 21", tr->chatAttachments(21), "21 ek"},
      {"no addresses", tr->reachableEndpointsSummary(0), "Harici adres yok"},
      {"one address", tr->reachableEndpointsSummary(1), "1 harici adres"},
      {"seven addresses, the noun singular", tr->reachableEndpointsSummary(7), "7 harici adres"},
      {"steps 1, no one form", tr->chatSteps(1), "1 adım"},
      {"tools 1, no one form", tr->chatTools(1), "1 araç"},
      {"characters, plain", tr->chatCharacters(12345), "12345 karakter"},
      {"rolled back 2500, grouped", tr->commonRolledBackTurns(2500), "2.500 tur geri alındı"},
      {"route before the name", tr->profileVia("U", "R"), "R üzerinden U"},
      {"no suffix on the name", tr->commonVessaLinkIsnT("Ayşe'nin Mac'i"),
       "Ayşe'nin Mac'i üzerinde Vessa Link çalışmıyor"},
  });
}

TEST(LanguageTables, russian_chooses_among_one_few_and_many) {
  const auto ru = table("ru", "UA");
  EXPECT_EQ(ru->localeName(), "ru");
  // The last digits decide: 1 but not 11 takes the first form, 2 to 4 but not 12 to 14 the second,
  // and other whole numbers the third. So 21 and 101 go with 1, 22 goes with 2, and 11, 12, 14 and
  // 111 go with 0 and 5.
  const std::vector<std::pair<std::vector<int>, const char*>> notes = {
      {{1, 21, 101}, "заметка"}, {{2, 3, 4, 22}, "заметки"}, {{0, 5, 11, 12, 14, 20, 111}, "заметок"}};
  for (const auto& [counts, noun] : notes) {
    for (int count : counts) EXPECT_EQ(ru->chatNotes(count), std::to_string(count) + " " + noun) << count;
  }
  // The noun is an object here, so the form for 1 is "секунду" and not "секунда". The full stop
  // and space are part of the searched text; without them "секунд" would also be found inside the
  // other two forms.
  const std::vector<std::pair<std::vector<int>, const char*>> seconds = {
      {{1, 31}, " секунду. "}, {{2}, " секунды. "}, {{0, 5, 12}, " секунд. "}};
  for (const auto& [counts, noun] : seconds) {
    for (int count : counts) {
      const std::string text = ru->commonDisconnectedRetryingSecondsSelect(count);
      EXPECT_NE(text.find(std::to_string(count) + noun), std::string::npos) << text;
      // The prompt to tap has to be there whichever plural form was chosen.
      EXPECT_NE(text.find("Нажмите, чтобы"), std::string::npos) << text;
    }
  }
  // Verbs and adjectives change with the count too: "Закрыта" for 21, "Закрыты" for 3, "Закрыто"
  // for 5. The zero text for addresses takes over before the plural rule, which would give 0 the
  // form used for 8.
  expectAll({
      {"no addresses", ru->reachableEndpointsSummary(0), "Нет внешних адресов"},
      {"one address", ru->reachableEndpointsSummary(1), "1 внешний адрес"},
      {"three addresses", ru->reachableEndpointsSummary(3), "3 внешних адреса"},
      {"eight addresses", ru->reachableEndpointsSummary(8), "8 внешних адресов"},
      {"closed 21", ru->profileClosedSessions(21), "Закрыта 21 сессия."},
      {"closed 3", ru->profileClosedSessions(3), "Закрыты 3 сессии."},
      {"closed 5", ru->profileClosedSessions(5), "Закрыто 5 сессий."},
      {"rolled back 1", ru->commonRolledBackTurns(1), "Отменён 1 ход"},
      {"characters 21, a plural here", ru->chatCharacters(21), "21 символ"},
      {"too long, the length plain", ru->sessionIdeaTooLongCharacters(4321, "4000"),
       "Эта идея слишком длинная (4321 из 4000 символов). Сократите её или запустите сессию."},
  });
}

TEST(LanguageTables, japanese_counters_and_full_width_joins) {
  const auto ja = table("ja", "JP");
  EXPECT_EQ(ja->localeName(), "ja");
  // Nouns have no plural, but the counter depends on the thing counted: 回 for wakeups, 個 for
  // tools, 件 for addresses, 枚 for images. The two image messages take their count as ready text,
  // so the caller decides how the digits look. The device label has full-width brackets and no
  // space before them, while chatText5() keeps its trailing ASCII space for the join.
  expectAll({
      {"wakeups 1", ja->chatWakeups(1), "1回のウェイクアップ"},
      {"wakeups 0", ja->chatWakeups(0), "0回のウェイクアップ"},
      {"wakeups 2", ja->chatWakeups(2), "2回のウェイクアップ"},
      {"steps 1", ja->chatSteps(1), "1ステップ"},
      {"tools 1, no one form", ja->chatTools(1), "1個のツール"},
      {"no addresses", ja->reachableEndpointsSummary(0), "外部アドレスなし"},
      {"one address", ja->reachableEndpointsSummary(1), "外部アドレス1件"},
      {"three addresses", ja->reachableEndpointsSummary(3), "外部アドレス3件"},
      {"import nothing", ja->shellRecentProjectsImport(0), "プロジェクトを取り込む"},
      {"rolled back 1", ja->commonRolledBackTurns(1), "1ターンをロールバック"},
      {"rolled back 1234, grouped", ja->commonRolledBackTurns(1234), "1,234ターンをロールバック"},
      {"bytes, grouped", ja->chatDiagReadable(2048), "2,048 バイト"},
      {"the mode before the offset", ja->commonOffsetEnabledModeHold(12, "normal"),
       "オフセットがnormalモードで12分有効になりました。長押しして上下に移動すると調整できます。"},
      {"full-width brackets", ja->sessionText("Opus", "high"), "Opus（high）"},
      {"one image", ja->chatImage2("3"), "3 枚の画像"},
      {"images", ja->chatImages("3"), "3 枚の画像"},
      {"kept English", ja->profileHiddenSessionCount(0), "Nothing is hidden right now"},
      {"joined as it stands", ja->chatText5("abc"), "abc "},
      {"joined after a name, no space", ja->shellDevice(), "（このデバイス）"},
  });
}

TEST(LanguageTables, korean_particles_counters_and_fixed_limits) {
  const auto ko = table("ko");
  EXPECT_EQ(ko->localeName(), "ko");
  EXPECT_EQ(table("ko", "KR")->localeName(), "ko");
  // The object particle is 을 after a final consonant and 를 after a vowel. A name filled in at run
  // time can end either way, so the text carries both, "을(를)". A negative count is printed as it
  // comes: chatNotes(-1) gives "-1개 메모".
  expectAll({
      {"import nothing", ko->shellRecentProjectsImport(0), "프로젝트 가져오기"},
      {"close 1, the other text", ko->profileCloseFinishedSessionsReopen(1),
       "완료된 세션 1개를 닫으시겠습니까? 언제든지 대화 기록을 그대로 다시 열 수 있습니다."},
      {"a negative count, the other text", ko->chatNotes(-1), "-1개 메모"},
      {"rolled back, grouped", ko->commonRolledBackTurns(1234567), "1,234,567턴 되돌림"},
      {"both particle forms after a name", ko->appsCouldNotOpen("Finder", "denied"),
       "Finder을(를) 열지 못했습니다: denied"},
      {"a computer's name", ko->commonVessaLinkIsnT("studio"), "studio에서 Vessa Link이 실행되고 있지 않습니다"},
      {"the fixed limit stated", ko->sessionIdeaTooLongCharacters(50, "4000"),
       "아이디어가 너무 깁니다(50/4000자). 줄이거나 세션을 시작하세요."},
      {"the mode before the offset", ko->commonOffsetEnabledModeHold(12, "normal"),
       "오프셋이 normal 모드에서 12만큼 활성화되었습니다. 길게 누른 상태에서 위아래로 움직여 조정하세요."},
      {"the relay", ko->commonVessaRelay(), "Vessa 릴레이"},
  });
}

TEST(LanguageTables, chinese_counts_and_the_traditional_overrides) {
  const auto zh = table("zh", "CN");
  // A variant is reached by its script: zh with CN alone reads the base table, named zh, and not
  // zh_Hans.
  const auto simplified = lookupAppLocalizations(AppLocale{"zh", "Hans", "CN"});
  const auto traditional = lookupAppLocalizations(AppLocale{"zh", "Hant", "TW"});
  EXPECT_EQ(zh->localeName(), "zh");
  EXPECT_EQ(simplified->localeName(), "zh_Hans");
  EXPECT_EQ(traditional->localeName(), "zh_Hant");
  // The variants override some messages and inherit the rest, so inherited rows are compared with
  // the base table's own answer. A message kept in English still chooses by count:
  // profileHiddenSessionCount() has one text for 0 and another for 2. The Traditional table also
  // keeps some Latin words, as in "匯入 project".
  expectAll({
      {"agents 0", zh->chatAgents(0), "0 个智能体"},
      {"agents 1", zh->chatAgents(1), "1 个智能体"},
      {"agents 21", zh->chatAgents(21), "21 个智能体"},
      {"agents 1234, plain", zh->chatAgents(1234), "1234 个智能体"},
      {"no addresses", zh->reachableEndpointsSummary(0), "无外部地址"},
      {"21 addresses", zh->reachableEndpointsSummary(21), "21 个外部地址"},
      {"import nothing", zh->shellRecentProjectsImport(0), "导入项目"},
      {"steps 1, no one form", zh->chatSteps(1), "1 步"},
      {"rolled back 1, no one form", zh->commonRolledBackTurns(1), "已回滚 1 轮对话"},
      {"bytes, grouped", zh->chatDiagReadable(12345), "12,345 字节"},
      {"names sync, grouped", zh->profileNamesSyncAfterConnect(1234), "1,234 个项目 — 名称在连接后同步"},
      {"kept English", zh->sessionPinnedIdeasLimit(10), "Only 10 ideas can stay pinned in a project. Unpin one first."},
      {"a kept English plural 0", zh->profileHiddenSessionCount(0), "Nothing is hidden right now"},
      {"a kept English plural 2", zh->profileHiddenSessionCount(2), "2 hidden sessions"},
      {"a computer's name", zh->commonVessaLinkIsnT("studio"), "Vessa Link 未在 studio 上运行"},
      {"wakeups, the variant's own", simplified->chatWakeups(3), "3 次唤醒"},
      {"a text the variant inherits", simplified->commonCancel(), zh->commonCancel()},
      {"tools 1, through other", traditional->chatTools(1), "1 個工具"},
      {"tools 21", traditional->chatTools(21), "21 個工具"},
      {"no addresses", traditional->reachableEndpointsSummary(0), "沒有外部位址"},
      {"one address", traditional->reachableEndpointsSummary(1), "1 個外部位址"},
      {"import nothing, the product noun", traditional->shellRecentProjectsImport(0), "匯入 project"},
      {"bytes, grouped", traditional->chatDiagReadable(12345), "12,345 位元組"},
      {"rolled back 2", traditional->commonRolledBackTurns(2), "已回復 2 輪對話"},
      {"a Latin override", traditional->chatSubagents(), "Subagents"},
      {"half-width parentheses", traditional->sessionText("a", "b"), "a (b)"},
      {"a name inherited as it stands", traditional->commonVessaLink(), zh->commonVessaLink()},
  });
}

}  // namespace
}  // namespace vessa
