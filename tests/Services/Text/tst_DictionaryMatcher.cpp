/*
 * Checks DictionaryMatcher against the dictionary written out as plain rules. asRules turns each
 * usable entry into two CorrectionRules, which CorrectionService applies one after another.
 * sameAsRuleByRule requires both routes to give the same written result. displayHoldingItsReading
 * covers the cases where the matcher intentionally differs, so only the matcher is checked there.
 * largeDictionaryMatchesRuleByRule compares the two routes over 3000 entries.
 */
#include <QRegularExpression>
#include <QTest>

#include "TestRecords.h"

#include "Models/Regex.h"
#include "Services/Text/CorrectionService.h"
#include "Services/Text/DictionaryMatcher.h"

using Entries = QList<WordDictionaryEntry>;

namespace {
using TestRecords::dictionaryEntry;

// The dictionary's meaning written out as plain rules, two per usable entry, applied one by one.
QList<CorrectionRule> asRules(const Entries &entries)
{
    // Order matters: each entry's pair is added in dictionary order, so later entries see the
    // output of earlier ones.
    QList<CorrectionRule> rules;
    for (const WordDictionaryEntry &e : entries) {
        // Entries that are switched off, or that have an empty reading or display, produce no
        // rules. The "no rules" row expects "ad" to stay unchanged.
        if (!e.isEnabled() || e.reading().isEmpty() || e.display().isEmpty())
            continue;
        CorrectionRule atEnd;
        // Escaping makes characters such as "." and "(" in a reading match only themselves. One or
        // more sentence marks then have to run to the end, so "これはてすと。" becomes "これはテスト".
        atEnd.pattern = QRegularExpression::escape(e.reading()) + QStringLiteral("[。、.？?]+$");
        // The display is escaped for the template so that "$1" and a backslash in it are written
        // as they stand.
        atEnd.replacement = Regex::escapedTemplate(e.display());
        atEnd.useRegex = true;
        atEnd.ignoreCase = true;
        // This rule comes after atEnd. If it replaced the reading first, the end rule could no
        // longer find the reading, and the trailing marks would stay.
        CorrectionRule anywhere;
        anywhere.pattern = e.reading();
        anywhere.replacement = e.display();
        anywhere.ignoreCase = true;
        rules << atEnd << anywhere;
    }
    return rules;
}
} // namespace

class DictionaryMatcherTest : public QObject
{
    Q_OBJECT
private slots:
    // Each case against the rules applied one by one, and against the result written down.
    void sameAsRuleByRule_data()
    {
        QTest::addColumn<Entries>("entries");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        QTest::newRow("marks at the end go with the reading")
            << Entries{dictionaryEntry("てすと", "テスト")} << "これはてすと。" << "これはテスト";
        QTest::newRow("elsewhere the reading alone") << Entries{dictionaryEntry("てすと", "テスト")} << "てすとです" << "テストです";
        QTest::newRow("case ignored") << Entries{dictionaryEntry("api", "API")} << "the Api? and api" << "the API? and API";
        // The end rule takes the reading "え。" together with the extra "。？", which leaves "あE".
        QTest::newRow("several marks, reading ending in a mark")
            << Entries{dictionaryEntry("え。", "E")} << "あえ。。？" << "あE";
        QTest::newRow("a later entry sees an earlier one's output")
            << Entries{dictionaryEntry("a", "b"), dictionaryEntry("b", "c")} << "a" << "c";
        QTest::newRow("an earlier entry does not")
            << Entries{dictionaryEntry("b", "c"), dictionaryEntry("a", "b")} << "a" << "b";
        // "きょう" is replaced first inside "とうきょう", so the longer reading no longer occurs by the
        // time its own entry runs.
        QTest::newRow("the first entry in the list wins an overlap")
            << Entries{dictionaryEntry("きょう", "今日"), dictionaryEntry("とうきょう", "東京")} << "とうきょう" << "とう今日";
        QTest::newRow("longer one listed first")
            << Entries{dictionaryEntry("とうきょう", "東京"), dictionaryEntry("きょう", "今日")} << "とうきょうときょう" << "東京と今日";
        // "x" becomes "yz" twice, then the later entry turns each z into Z. "q" is never found.
        QTest::newRow("display holding a later reading")
            << Entries{dictionaryEntry("x", "yz"), dictionaryEntry("z", "Z"), dictionaryEntry("q", "Q")} << "xx" << "yZyZ";
        QTest::newRow("expression characters are plain")
            << Entries{dictionaryEntry("a.b", "X"), dictionaryEntry("(", "[")} << "acb a.b (" << "acb X [";
        QTest::newRow("escapes of the text become breaks, also without a match")
            << Entries{dictionaryEntry("zzz", "y")} << "a\\nb\\tc" << "a\nb\tc";
        // The display's backslash-n becomes a line feed, and the next entry still matches "ま"
        // after it.
        QTest::newRow("escapes in a display")
            << Entries{dictionaryEntry("ぎょう", "行\\n"), dictionaryEntry("ま", "間")} << "ぎょうま" << "行\n間";
        QTest::newRow("dollar and backslash in a display stay")
            << Entries{dictionaryEntry("どる", "$1\\")} << "どる。" << "$1\\";
        QTest::newRow("switched off, empty reading or display: no rules")
            << Entries{dictionaryEntry("a", "b", false), dictionaryEntry("", "c"), dictionaryEntry("d", "")} << "ad" << "ad";
        // Case is ignored, so the second entry finds the first entry's "API" output and rewrites
        // it to "Api".
        QTest::newRow("same reading twice: both apply in turn")
            << Entries{dictionaryEntry("api", "API"), dictionaryEntry("API", "Api")} << "api" << "Api";
        QTest::newRow("full-width letters ignore case too") << Entries{dictionaryEntry("ａｐｉ", "API")} << "ＡＰＩです" << "APIです";
        QTest::newRow("characters outside the basic plane")
            << Entries{dictionaryEntry("🍣", "寿司")} << "🍣と🍣。" << "寿司と寿司";
        // The two characters are a capital and its small letter above U+FFFF, stored as surrogate
        // pairs.
        QTest::newRow("letter case outside the basic plane")
            << Entries{dictionaryEntry("\U00010400", "X")} << "\U00010428です" << "Xです";
        QTest::newRow("a reading in none of the text") << Entries{dictionaryEntry("なし", "無")} << "ありません" << "ありません";
        // "$" also matches before a line feed that ends the text, and only there
        QTest::newRow("marks before a final line feed")
            << Entries{dictionaryEntry("てすと", "テスト")} << "これはてすと。\n" << "これはテスト\n";
        // With two final line feeds, "$" cannot reach past the marks, so only the reading is
        // replaced.
        QTest::newRow("marks before two final line feeds stay")
            << Entries{dictionaryEntry("てすと", "テスト")} << "てすと。\n\n" << "テスト。\n\n";
        QTest::newRow("marks before a final carriage return and line feed stay")
            << Entries{dictionaryEntry("てすと", "テスト")} << "てすと。\r\n" << "テスト。\r\n";
        // escapes are turned into breaks in the whole text, also where a display was just written
        QTest::newRow("backslash before a reading at the end, display starting with n")
            << Entries{dictionaryEntry("えぬ", "nice")} << "x\\えぬ。" << "x\nice";
        QTest::newRow("backslash before a reading at the end, display starting with t")
            << Entries{dictionaryEntry("てぃー", "tea")} << "a\\てぃー?" << "a\tea";
        // The later entry's pass finds nothing left to convert, so the result is unchanged.
        QTest::newRow("backslash before a reading at the end, a later entry")
            << Entries{dictionaryEntry("えぬ", "nice"), dictionaryEntry("zzz", "y")} << "x\\えぬ。" << "x\nice";
    }
    void sameAsRuleByRule()
    {
        QFETCH(Entries, entries);
        QFETCH(QString, text);
        QFETCH(QString, expected);
        CorrectionService service;
        QCOMPARE(service.apply(text, asRules(entries)), expected);
        // Both routes are compared with the same written result, not only with each other.
        QCOMPARE(DictionaryMatcher(entries).apply(text), expected);
    }

    // A display that holds its own reading is written once where the reading stands: where the
    // text already holds the display (the recognizer wrote it, or the entry just did), the
    // reading inside it is left as it stands, while the marks at the end still go; the rules one
    // by one would find the reading again inside it.
    void displayHoldingItsReading_data()
    {
        QTest::addColumn<Entries>("entries");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        const Entries studio{dictionaryEntry("Tellwick", "Tellwick Studio")};
        const Entries chat{dictionaryEntry("GPT", "ChatGPT")};
        QTest::newRow("at the end of a sentence") << studio << "Hello from Tellwick." << "Hello from Tellwick Studio";
        QTest::newRow("mid-sentence") << studio << "Tellwick is here" << "Tellwick Studio is here";
        QTest::newRow("both") << studio << "tellwick and Tellwick。" << "Tellwick Studio and Tellwick Studio";
        QTest::newRow("display ending in the reading") << chat << "use gpt?" << "use ChatGPT";
        QTest::newRow("display not holding the reading")
            << Entries{dictionaryEntry("てすと", "テスト")} << "てすととてすと。" << "テストとテスト";
        QTest::newRow("before a final line feed") << chat << "GPT.\n" << "ChatGPT\n";
        QTest::newRow("already written, mid-sentence") << chat << "I use ChatGPT daily." << "I use ChatGPT daily.";
        QTest::newRow("already written, at the start") << studio << "Tellwick Studio is open" << "Tellwick Studio is open";
        QTest::newRow("already written, at the end with marks") << chat << "I use ChatGPT.?" << "I use ChatGPT";
        QTest::newRow("already written, repeated, beside the bare reading")
            << chat << "ChatGPT, GPT and ChatGPT" << "ChatGPT, ChatGPT and ChatGPT";
        // "TELLWICK studio" counts as the display in another letter case and is left alone, while
        // the bare reading after it is replaced.
        QTest::newRow("already written, in other letter cases")
            << studio << "TELLWICK studio and tellwick" << "TELLWICK studio and Tellwick Studio";
        QTest::newRow("already written, other case at the end") << chat << "use chatgpt。" << "use chatgpt";
        // The text ends before the full display, so the reading is replaced and "Stud" stays after
        // it.
        QTest::newRow("display cut short is no display") << studio << "Tellwick Stud" << "Tellwick Studio Stud";
        // The written display still contains "Chat", which the later case-insensitive entry turns
        // into "Talk".
        QTest::newRow("a later entry still sees it")
            << Entries{dictionaryEntry("GPT", "ChatGPT"), dictionaryEntry("chat", "Talk")} << "GPT." << "TalkGPT";
    }
    void displayHoldingItsReading()
    {
        QFETCH(Entries, entries);
        QFETCH(QString, text);
        QFETCH(QString, expected);
        QCOMPARE(DictionaryMatcher(entries).apply(text), expected);
    }

    // A large dictionary where only a few readings occur: the result is still that of every rule
    // in order (the entries that occur are spread over the list, one chain among them).
    void largeDictionaryMatchesRuleByRule()
    {
        Entries entries;
        for (int i = 0; i < 3000; ++i)
            entries << dictionaryEntry(QStringLiteral("よみ%1").arg(i), QStringLiteral("語%1").arg(i));
        // Entry 100's display ends in "さん", which entry 2500 turns into "山". Entry 2999 then
        // rewrites "やま".
        entries[100] = dictionaryEntry("ふじ", "富士さん");
        entries[2500] = dictionaryEntry("さん", "山");
        // Overwriting index 2999 leaves no entry for "よみ2999", so the earlier entry "よみ2" rewrites
        // that prefix. "よみ12" is likewise first hit by "よみ1".
        entries[2999] = dictionaryEntry("やま", "ヤマ");
        const QString text = QStringLiteral("ふじやまとよみ7とよみ2999はよみ12。");
        CorrectionService service;
        QCOMPARE(DictionaryMatcher(entries).apply(text), service.apply(text, asRules(entries)));
    }
};

QTEST_GUILESS_MAIN(DictionaryMatcherTest)
#include "tst_DictionaryMatcher.moc"
