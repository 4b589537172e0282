#!/usr/bin/env python3
"""The word checks pass the checked-in tables and catch each fault they are
for, each shown by a broken copy of a table."""

import json
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
MESSAGES = os.path.join(HERE, "..", "..", "app", "l10n", "messages")
CHECK = os.path.join(HERE, "check_tables.py")


class WordChecksTest(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.mkdtemp()
        for name in os.listdir(MESSAGES):
            if name.endswith(".json"):
                shutil.copy(os.path.join(MESSAGES, name), self.folder)

    def tearDown(self):
        shutil.rmtree(self.folder)

    def check(self, *locales):
        return subprocess.run([sys.executable, CHECK, "--messages", self.folder, *locales],
                              capture_output=True, text=True)

    def edit(self, locale, edit):
        path = os.path.join(self.folder, locale + ".json")
        with open(path, encoding="utf-8") as source:
            table = json.load(source)
        edit(table)
        with open(path, "w", encoding="utf-8") as out:
            json.dump(table, out, ensure_ascii=False)

    def change(self, locale, key, text):
        self.edit(locale, lambda table: table["messages"].__setitem__(key, text))

    def keep(self, locale, key):
        def edit(table):
            del table["messages"][key]
            table["sameAsEnglish"].append(key)
        self.edit(locale, edit)

    def test_a_simplified_text_the_traditional_table_inherits_is_refused(self):
        with open(os.path.join(self.folder, "zh_Hant.json"), encoding="utf-8") as source:
            overridden = json.load(source)["messages"]
        key = next(key for key, text in overridden.items() if "設定" in text)
        self.edit("zh_Hant", lambda table: table["messages"].pop(key))
        result = self.check("zh_Hant")
        self.assertEqual(result.returncode, 1, result.stdout)
        self.assertIn(f"zh_Hant: {key}: script:", result.stdout)

    def test_the_checked_in_tables_pass(self):
        result = self.check()
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)

    def test_the_german_kept_list_is_exactly_the_languages(self):
        self.edit("de", lambda table: table["sameAsEnglish"].remove("hiddenRevealIncomingTitle"))
        self.change("de", "hiddenRevealIncomingTitle", "Verborgene Sitzungen anzeigen?")
        self.keep("de", "commonCancel")
        result = self.check("de")
        self.assertEqual(result.returncode, 1, result.stdout)
        self.assertIn("hiddenRevealIncomingTitle: kept English: the language keeps it English", result.stdout)
        self.assertIn("commonCancel: kept English: the language translates it", result.stdout)

    def test_a_name_the_language_respells_is_worded_not_kept(self):
        self.keep("fr", "profileVessaRelay")
        result = self.check("fr")
        self.assertEqual(result.returncode, 1, result.stdout)
        self.assertIn("profileVessaRelay: kept English: the language spells it apart", result.stdout)

    def test_each_fault_is_named(self):
        cases = [
            ("a line break lost", "de", "sessionSessionDiscoveryFailed", "Sitzungserkennung fehlgeschlagen. {error}",
             "shape"),
            ("a count missing from a form", "de", "chatNotes",
             "{count, plural, one{1 Notiz} other{Notizen}}", "the other form lacks"),
            ("a joined fragment without its space", "nl", "chatRecap", "Samenvatting:", "fragment"),
            ("a command translated", "de", "sessionNpmRunDev", "npm starten", "'npm run dev'"),
            ("a path changed", "nl", "setupAutostartEntryPath",
             "Voegt een autostartbestand toe dat Vessa Link verborgen op de achtergrond start.", "code"),
            ("a flag changed", "de", "profileProfileSignInCodex",
             "Starte eine Sitzung mit diesem Profil und führe dann im Terminal codex login aus.", "'--device-auth'"),
            ("the formal Sie", "de", "commonRemoveFailed",
             "Dieser Computer konnte nicht entfernt werden. Versuchen Sie es erneut.", "formal"),
            ("straight quotes", "de", "chatUnpin2", "\"{name}\" nicht mehr anheften?", "quotation marks"),
            ("an unclosed „", "de", "shellRemoveProject2", "Projekt „{project} entfernen?", "closed"),
            ("three dots", "de", "shellSyncingAgents", "Agents werden synchronisiert...", "ellipsis"),
            ("an em dash", "de", "directConnectionHelpReachable",
             "Wir haben {address} aus dem Internet getestet — die Verbindung war erfolgreich.", "en dash"),
            ("a retry asked otherwise", "de", "commonRemoveFailed",
             "Dieser Computer konnte nicht entfernt werden. Bitte nochmal.", "Versuche es erneut"),
            ("the formal u", "nl", "commonOpenChat", "Open uw chat", "je"),
            ("a failure not in Kan … niet", "nl", "filesCantCreateFileHere",
             "Bestand maken mislukt. Controleer de maprechten.", "Kan"),
            ("a hint without Selecteer om", "nl", "shellTerminalViewSelectSwitch",
             "Terminalweergave. Klik om naar de chatweergave te gaan", "Selecteer om"),
            ("the same English worded twice", "de", "setupSignInAs", "Als {email} anmelden.", "consistency"),
            ("a typo", "de", "sessionPinSession", "Sitzung anhefften", "'anhefften'"),
            ("English left in a sentence", "nl", "navCreateNewProject", "Nieuw project create", "'create'"),
            ("the familiar tu", "fr", "commonRemoveFailed", "Impossible de supprimer ton ordinateur. Réessayez.",
             "familiar tu"),
            ("a straight apostrophe", "fr", "chatCouldNotReachAgent",
             "Impossible de joindre l'agent. Le modèle n’a pas changé.", "straight one"),
            ("guillemets without their spaces", "fr", "chatUnpin2", "Désépingler «{name}» ?", "space inside"),
            ("no space before the colon", "fr", "commonTerminalUnavailable2", "Terminal indisponible: {reason}",
             "ordinary space before"),
            ("a narrow space before the question mark", "fr", "sessionDeleteIdea", "Supprimer cette idée\u202f?",
             "only ordinary spaces"),
            ("a French retry asked otherwise", "fr", "commonRemoveFailed",
             "Impossible de supprimer cet ordinateur. Essayez encore.", "Réessayez."),
            ("an exclamation mark", "fr", "commonCopied", "Copié !", "exclamation"),
            ("straight double quotes in French", "fr", "shellDeleteHost", "Supprimer l’hôte \"{host}\" ?",
             "quotation marks"),
            ("three dots in French", "fr", "shellSyncingAgents", "Synchronisation des agents...", "ellipsis"),
            ("a courtesy capital", "it", "profileAddComputer", "Aggiungi il Suo computer", "courtesy Lei"),
            ("a third-person imperative", "it", "accountEnterCode", "Inserisca codice", "third person"),
            ("an Italian retry asked otherwise", "it", "chatCouldNotUploadFile",
             "Impossibile caricare il file. Prova di nuovo.", "Riprova"),
            ("angle quotes outside a removal", "it", "shellDeleteHost", "Eliminare host «{host}»?", "angle quotes"),
            ("three dots outside the named ones", "it", "accountDeleteDeleting", "Eliminazione...",
             "ellipsis is one character"),
            ("a stopped state worded twice", "it", "chatStopped", "Interrotto", "consistency"),
            ("usted in Spanish", "es", "commonEnterDigitCodeSent",
             "Introduzca el código de 6 dígitos enviado a {email}.", "usted"),
            ("a question without its opening mark", "es", "accountDeleteDeleteAccount", "Eliminar la cuenta?", "¿"),
            ("straight quotes around a name in Spanish", "es", "chatUnpin2", "¿Desfijar \"{name}\"?",
             "straight double quotes"),
            ("three dots in Spanish", "es", "chatCheckingUpdates", "Buscando actualizaciones...",
             "ellipsis is one character"),
            ("a retry not asked with Inténtalo", "es", "commonRemoveFailed",
             "No se pudo quitar ese equipo. Vuelve a intentarlo.", "Inténtalo de nuevo"),
            ("a hint that taps", "es", "displayKeyboardShownSelectHide", "El teclado está visible. Toca para ocultarlo.",
             "Selecciona para"),
            ("a string Spanish shares with Portuguese worded apart", "es", "chatAutoMode", "Modo auto", "shared"),
            ("a European Portuguese word", "pt", "filesNewFile", "Novo ficheiro", "European"),
            ("a download worded Transferir", "pt", "commonDownload", "Transferir", "Baixar"),
            ("three dots in Portuguese", "pt", "shellSyncingAgents", "Sincronizando agentes...", "ellipsis"),
            ("a failure not in Não foi possível", "pt", "filesCantCreateFileHere",
             "Falha ao criar um arquivo aqui. Verifique as permissões da pasta.", "Não foi possível"),
            ("a Portuguese retry asked otherwise", "pt", "commonRemoveFailed",
             "Não foi possível remover esse computador. Tente outra vez.", "Tente novamente."),
            ("a hint without Selecione para", "pt", "shellTerminalViewSelectSwitch",
             "Visualização de terminal. Clique para mudar para a visualização de chat", "Selecione para"),
            ("the informal -mu", "id", "commonRemoveFailed", "Tidak dapat menghapus komputermu. Coba lagi.",
             "formal Anda"),
            ("a lower-case anda", "id", "commonWaitingAnswer", "Menunggu jawaban anda", "always capitalised"),
            ("a button with silakan", "id", "bootstrapCopyCode", "Silakan salin kode", "bare imperative"),
            ("three dots in Indonesian", "id", "previewLoading", "Memuat...", "ellipsis is one character"),
            ("curly quotes around a name", "id", "shellRemoveProject2", "Hapus proyek “{project}”?",
             "straight double quotes"),
            ("a hint without Pilih untuk", "id", "filesHiddenFilesHiddenSelect",
             "File tersembunyi disembunyikan. Ketuk untuk menampilkannya.", "Pilih untuk"),
            ("agen outside the count labels", "id", "commonAgentSession", "Sesi agen", "count labels"),
            ("an Indonesian retry asked otherwise", "id", "commonRemoveFailed",
             "Tidak dapat menghapus komputer itu. Ulangi.", "Coba lagi."),
            ("a suffix glued to a spliced value", "tr", "commonVessaLinkIsnT", "{computer}'da Vessa Link çalışmıyor",
             "glued"),
            ("a kept word inflected without its apostrophe", "tr", "shellBackToAgents", "Agentlara dön", "apostrophe"),
            ("three dots in Turkish", "tr", "accountDeleteDeleting", "Siliniyor...", "ellipsis"),
            ("an exclamation mark in Turkish", "tr", "commonThanksHelps", "Teşekkürler — bu işimize yarar!",
             "exclamation"),
            ("a Turkish retry asked otherwise", "tr", "chatCouldNotSendTry", "Gönderilemedi. Tekrar deneyin.",
             "Yeniden deneyin."),
            ("straight quotes in Turkish", "tr", "commonOverRelay", "Relay üzerinden \"{action}\" işlemi yapılsın mı?",
             "quotation marks"),
            ("a plural without its few form", "ru", "chatNotes",
             "{count, plural, one{{count} заметка} many{{count} заметок} other{{count} заметки}}", "few form"),
            ("a one form with a fixed digit", "ru", "chatSteps",
             "{count, plural, one{1 шаг} few{{count} шага} many{{count} шагов} other{{count} шага}}", "never a digit 1"),
            ("a few form filed as many", "ru", "chatNotes",
             "{count, plural, one{{count} заметка} few{{count} заметок} many{{count} заметки} other{{count} заметки}}",
             "agrees with its category"),
            ("a one form filed as many", "ru", "chatAgents",
             "{count, plural, one{{count} агентов} few{{count} агента} many{{count} агент} other{{count} агента}}",
             "agrees with its category"),
            ("е where the word has ё", "ru", "sessionHostNotConnected", "Host не подключен", "ё where"),
            ("a Latin word inflected", "ru", "commonUploaded", "Файл {name} загружен на hostе", "Cyrillic ending"),
            ("a name in straight quotes", "ru", "chatUnpin2", "Открепить \"{name}\"?", "«»"),
            ("the polite Вы capitalised mid-sentence", "ru", "commonReSignedOutSign",
             "Вы вышли из аккаунта. Войдите, и Вам снова откроется доступ.", "lower case"),
            ("a plain verb before the full stop", "ja", "commonRemoveFailed",
             "そのコンピュータを削除できなかった。もう一度試す。", "polite style"),
            ("an ASCII full stop after kana", "ja", "chatCouldNotSendTry", "送信できませんでした. もう一度お試しください。",
             "ASCII full stop"),
            ("an exclamation mark in Japanese", "ja", "commonQuitVessaLink", "Vessa Linkを終了しますか！", "exclamation"),
            ("a name in curly quotes in Japanese", "ja", "chatUnpin2", "“{name}”の固定を解除しますか？", "corner brackets"),
            ("a Japanese fragment with a joining space", "ja", "chatRecap", "要約： ", "does not write"),
            ("a Japanese text left English", "ja", "commonCancel", "Cancel", "Latin word 'Cancel'"),
            ("a Japanese text with no kana or kanji", "ja", "accountSignVessaLink", "Vessa Link", "no kana or kanji"),
            ("a single particle after a spliced name", "ko", "appsCouldNotOpen", "{app}을 열지 못했습니다: {error}",
             "both forms"),
            ("a Korean fragment with a joining space", "ko", "shellDevice", " (이 기기)", "does not write"),
            ("the relay in English in Korean", "ko", "commonVessaRelay", "Vessa Relay 사용", "Vessa 릴레이"),
            ("a Korean text with no Hangul", "ko", "accountSignVessaLink", "Vessa Link", "no Hangul letter"),
            ("a Traditional character in Simplified", "zh", "commonCancel", "取消檔案", "is Traditional"),
            ("a Simplified character in Traditional", "zh_Hant", "commonCancel", "取消文件夹", "is Simplified"),
            ("an ASCII comma after Chinese", "zh", "chatCouldNotSendTry", "无法发送,请重试。", "ASCII punctuation"),
            ("no space between Chinese and Latin", "zh", "accountSignVessaLink", "登录Vessa Link", "a space between"),
            ("a Chinese fragment with a joining space", "zh", "chatRecap", "回顾： ", "does not write"),
            ("a Chinese text with no Han character", "zh", "accountSignVessaLink", "Vessa Link", "no Han character"),
            ("curly quotes in Traditional", "zh_Hant", "shellDeleteHost", "刪除 host“{host}”？", "「 」 only"),
            ("a mainland word in Traditional", "zh_Hant", "commonCancel", "取消設置", "regional words"),
        ]
        for name, locale, key, text, words in cases:
            with self.subTest(name):
                # Each broken copy in a fresh folder, the last one's removed.
                self.tearDown()
                self.setUp()
                self.change(locale, key, text)
                result = self.check(locale)
                self.assertEqual(result.returncode, 1, f"{name}: {result.stdout}")
                self.assertIn(key, result.stdout)
                self.assertIn(words, result.stdout)


if __name__ == "__main__":
    unittest.main()
