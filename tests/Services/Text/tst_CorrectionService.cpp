/*
 * Checks CorrectionService::apply against written expectations, with each data row carrying its
 * own rule list built by rule() from a Kind. apply() makes a fresh service for every row and
 * compares its output with the expected text. The rows cover rule order, literal versus
 * regular-expression rules, letter case, and how backslash escapes are handled. presets() runs the
 * rule lists of the three presets through the same apply() check.
 */
#include <QTest>

#include "Services/Text/CorrectionService.h"

// Lets QList<CorrectionRule> be used as a QTest column type and with QFETCH.
Q_DECLARE_METATYPE(QList<CorrectionRule>)

namespace {
// Each value picks one of the useRegex and ignoreCase combinations. Disabled gives a literal,
// case-sensitive rule that is switched off.
enum Kind { Literal, LiteralNoCase, Pattern, PatternNoCase, Disabled };

// The id is copied from the pattern, and useRegex is true only for Pattern and PatternNoCase.
CorrectionRule rule(Kind kind, const QString &pattern, const QString &replacement)
{
    CorrectionRule r;
    r.id = pattern;
    r.pattern = pattern;
    r.replacement = replacement;
    r.useRegex = kind == Pattern || kind == PatternNoCase;
    r.ignoreCase = kind == LiteralNoCase || kind == PatternNoCase;
    r.isEnabled = kind != Disabled;
    return r;
}
} // namespace

class CorrectionServiceTest : public QObject
{
    Q_OBJECT
private slots:
    void apply_data()
    {
        QTest::addColumn<QList<CorrectionRule>>("rules");
        QTest::addColumn<QString>("in");
        QTest::addColumn<QString>("out");

        QTest::newRow("empty text") << QList{rule(Literal, "", "x")} << "" << "";
        QTest::newRow("no rules") << QList<CorrectionRule>{} << "abc" << "abc";
        // Rules run in list order, each on the output of the one before: "a" becomes "b", then "b"
        // becomes "c". In the reversed order the b rule runs while no "b" exists yet, so the
        // result is "b".
        QTest::newRow("rules see each other's output")
            << QList{rule(Literal, "a", "b"), rule(Literal, "b", "c")} << "a" << "c";
        QTest::newRow("in the other order")
            << QList{rule(Literal, "b", "c"), rule(Literal, "a", "b")} << "a" << "b";
        QTest::newRow("disabled rule skipped") << QList{rule(Disabled, "a", "b")} << "a" << "a";
        // In a literal replacement, backslash-n and backslash-t turn into a line feed and a tab,
        // while "$1" and a lone backslash are written as they are.
        QTest::newRow("literal: backslash-n and -t in the replacement")
            << QList{rule(Literal, "。", "。\\n\\t")} << "A。B" << "A。\n\tB";
        QTest::newRow("literal: dollar and backslash are plain text")
            << QList{rule(Literal, "x", "$1\\")} << "axb" << "a$1\\b";
        QTest::newRow("literal: empty pattern matches nothing")
            << QList{rule(LiteralNoCase, "", "x"), rule(Literal, "", "x")} << "abc" << "abc";
        QTest::newRow("literal: ignoring case") << QList{rule(LiteralNoCase, "api", "API")} << "Api and api"
                                                << "API and API";
        QTest::newRow("literal: exact case") << QList{rule(Literal, "api", "API")} << "Api and api"
                                             << "Api and API";
        QTest::newRow("regex: empty pattern matches nothing") << QList{rule(Pattern, "", "x")} << "abc" << "abc";
        QTest::newRow("regex: ignoring case") << QList{rule(PatternNoCase, "a(p)i", "A$1I")} << "Api and api"
                                              << "ApI and ApI";
        QTest::newRow("regex: exact case") << QList{rule(Pattern, "a(p)i", "A$1I")} << "Api and api"
                                           << "Api and ApI";
        QTest::newRow("regex: whole match") << QList{rule(Pattern, "[a-z]+", "<$0>")} << "ab 1 c" << "<ab> 1 <c>";
        // The C++ literal is backslash-n, which the regex template reads as an escaped n. The next
        // row's doubled backslash leaves a backslash-n, which the whole-text pass turns into a
        // line break.
        QTest::newRow("regex: backslash-n in the template is a plain n")
            << QList{rule(Pattern, "X", "\\n")} << "aXb" << "anb";
        QTest::newRow("regex: doubled backslash-n is a line break")
            << QList{rule(Pattern, "X", "\\\\n")} << "aXb" << "a\nb";
        // After a valid regex rule runs, backslash escapes anywhere in the text become breaks,
        // even where the rule matched nothing.
        QTest::newRow("regex: escapes in the whole text turn into breaks even without a match")
            << QList{rule(Pattern, "zzz", "y")} << "a\\nb\\tc" << "a\nb\tc";
        // The "(" rule is skipped and the literal rule still runs. The text's backslash-n stays,
        // because no regex rule was applied.
        QTest::newRow("regex: invalid pattern skipped, the next rule applies")
            << QList{rule(Pattern, "(", "x"), rule(Literal, "a", "b")} << "a\\n" << "b\\n";
        // Without multiline mode, "^" matches only at the start of the whole text, so the x after
        // the line feed stays.
        QTest::newRow("regex: anchors refer to the whole text")
            << QList{rule(Pattern, "^x", "y")} << "x\nx" << "y\nx";
        // Here "\d" also matches full-width digits, and "$1" writes them back unchanged as
        // full-width.
        QTest::newRow("regex: full-width digits are digits")
            << QList{rule(Pattern, "(\\d{4})ねん", "$1年")} << "２０２４ねん" << "２０２４年";
        // "\s" matches the ideographic space U+3000, so both are folded into one space.
        QTest::newRow("regex: ideographic space is white space")
            << QList{rule(Pattern, "\\s+", " ")} << "a\u3000\u3000b" << "a b";
    }
    void apply()
    {
        QFETCH(QList<CorrectionRule>, rules);
        QFETCH(QString, in);
        QFETCH(QString, out);
        CorrectionService service;
        QCOMPARE(service.apply(in, rules), out);
    }

    // The columns match apply_data by name and type, which is what lets presets() reuse apply().
    void presets_data()
    {
        QTest::addColumn<QList<CorrectionRule>>("rules");
        QTest::addColumn<QString>("in");
        QTest::addColumn<QString>("out");
        const auto fillers = CorrectionRule::fillerRemovalPreset().rules;
        const auto numbers = CorrectionRule::numbersDatesPreset().rules;
        const auto tech = CorrectionRule::techTermsPreset().rules;
        QTest::newRow("filler at the start") << fillers << "えーと、今日は" << "今日は";
        QTest::newRow("filler inside") << fillers << "今日は、えーと、晴れ" << "今日は、晴れ";
        QTest::newRow("filler with long mark") << fillers << "あのー、それは" << "それは";
        QTest::newRow("date") << numbers << "2024ねん3がつ5にち" << "2024年3月5日";
        QTest::newRow("full-width date") << numbers << "２０２４ねん１２がつ" << "２０２４年１２月";
        QTest::newRow("percent") << numbers << "50パーセント" << "50%";
        // The longer term comes before its own prefix in the preset, so it is replaced whole
        // first.
        QTest::newRow("longer term listed first") << tech << "ギットハブとギット" << "GitHubとGit";
    }
    void presets()
    {
        // QFETCH inside apply() reads the current row of presets_data.
        apply();
    }
};

QTEST_GUILESS_MAIN(CorrectionServiceTest)
#include "tst_CorrectionService.moc"
