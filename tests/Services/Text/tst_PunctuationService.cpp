/*
 * Checks PunctuationService::addPunctuation against a table of inputs, each with the line-break
 * switch and the exact expected output, with rows grouped by the rule numbers in their comments.
 * longClauses wraps each piece between two full stops so that only the long-clause comma can
 * change it. The last slot checks that replaceRegex with a pattern that does not compile logs a
 * critical message and returns the input unchanged.
 */
#include <QTest>

#include "Services/Text/PunctuationService.h"

namespace {
// Repeats a UTF-8 unit the given number of times, to build pieces of exact length.
QString rep(const char *unit, int times)
{
    return QString::fromUtf8(unit).repeated(times);
}
} // namespace

class PunctuationServiceTest : public QObject
{
    Q_OBJECT
private slots:
    void rules_data()
    {
        QTest::addColumn<QString>("in");
        QTest::addColumn<bool>("newLine");
        QTest::addColumn<QString>("out");

        // Empty input stays empty even with line breaks on.
        QTest::newRow("empty") << "" << true << "";
        // 1: questions
        QTest::newRow("question ending") << "これでいいですか" << false << "これでいいですか？";
        QTest::newRow("question mark replaces a full stop") << "これでいいですか。" << false << "これでいいですか？";
        QTest::newRow("question already marked") << "これでいいですか？" << false << "これでいいですか？";
        QTest::newRow("question before a comma") << "そうかしら、" << false << "そうかしら、";
        QTest::newRow("のか") << "行くのか" << false << "行くのか？";
        QTest::newRow("のかな before kana is no question") << "そうなのかなと思う" << false << "そうなのかなと思う";
        // 2-6: statements
        QTest::newRow("polite ending at the end") << "ありがとうございます" << false << "ありがとうございます。";
        QTest::newRow("ending with particle") << "そうですね" << false << "そうですね。";
        QTest::newRow("possessive ね after よ") << "そうですよね" << false << "そうですよね。";
        // が is not accepted as an ending by rule 2, but rule 3 adds the full stop before 問題.
        QTest::newRow("が refused by 2, taken by 3") << "ですが問題" << false << "ですが。問題";
        QTest::newRow("ので is no particle") << "ですので大丈夫" << false << "ですので大丈夫";
        QTest::newRow("request") << "見てください" << false << "見てください。";
        QTest::newRow("request with particle") << "行きましょうね" << false << "行きましょうね。";
        QTest::newRow("しましょう") << "確認しましょう" << false << "確認しましょう。";
        QTest::newRow("past tense before Japanese") << "雨だった明日" << false << "雨だった。明日";
        QTest::newRow("past tense conditional") << "雨だったら行く" << false << "雨だったら行く";
        QTest::newRow("となった before Japanese") << "問題となった次" << false << "問題となった。次";
        QTest::newRow("になった before Japanese") << "元気になった今日" << false << "元気になった。今日";
        QTest::newRow("になったら is a conditional") << "元気になったら行く" << false << "元気になったら行く";
        QTest::newRow("polite conditional でしたら") << "雨でしたら行きます" << false << "雨でしたら行きます。";
        QTest::newRow("である at the end needs a follower") << "猫である" << false << "猫である";
        // An ideographic space followed by Japanese counts as a sentence end; at the very end it
        // does not.
        QTest::newRow("ideographic space before Japanese") << "ですね\u3000明日" << false << "ですね。\u3000明日";
        QTest::newRow("ideographic space at the end") << "です\u3000" << false << "です\u3000";
        QTest::newRow("ideographic space after past tense") << "だった\u3000次" << false << "だった。\u3000次";
        // 7: conjunction commas
        QTest::newRow("conjunction after a mark") << "。そして次に" << false << "。そして、次に";
        QTest::newRow("conjunction at the start") << "そして次に" << false << "そして、次に";
        QTest::newRow("conjunction already followed by comma") << "そして、" << false << "そして、";
        QTest::newRow("conjunction at the very end") << "はい。しかし" << false << "はい。しかし";
        // Both the ideographic and the ASCII space before the conjunction are removed, not just
        // one.
        QTest::newRow("white space before conjunction dropped")
            << "はい。\u3000 そして次に" << false << "はい。そして、次に";
        QTest::newRow("または is no conjunction") << "または次に" << false << "または次に";
        // 9: line breaks, after 7
        QTest::newRow("new line before conjunction") << "です。しかし次は" << true << "です。\nしかし、次は";
        QTest::newRow("no new line when off") << "です。しかし次は" << false << "です。しかし、次は";
        // 10-20: tidying
        QTest::newRow("doubled full stops") << "。。。" << false << "。";
        QTest::newRow("comma then stop") << "、。" << false << "。";
        QTest::newRow("doubled commas") << "あ、、、い" << false << "あ、い";
        QTest::newRow("doubled questions") << "本当？？" << false << "本当？";
        QTest::newRow("comma then question") << "あ、？" << false << "あ？";
        // Pairs of half-width marks are not collapsed; they are only converted to full-width
        // afterwards.
        QTest::newRow("half-width doubles are converted after tidying") << "!!" << false << "！！";
        QTest::newRow("half-width questions") << "??" << false << "？？";
        QTest::newRow("half-width comma pair") << ",," << false << "、、";
        QTest::newRow("stop before half-width question survives") << "はい。?" << false << "はい。？";
        // A period between ASCII digits or letters is kept; between Japanese or full-width digits
        // it becomes 。.
        QTest::newRow("decimal kept") << "1.5" << false << "1.5";
        QTest::newRow("abbreviation kept") << "e.g" << false << "e.g";
        QTest::newRow("lone period between Japanese") << "あ.い" << false << "あ。い";
        QTest::newRow("full-width digits do not protect a period") << "１.５" << false << "１。５";
    }
    void rules()
    {
        QFETCH(QString, in);
        QFETCH(bool, newLine);
        QFETCH(QString, out);
        QCOMPARE(PunctuationService().addPunctuation(in, newLine), out);
    }

    void longClauses_data()
    {
        QTest::addColumn<QString>("piece");
        QTest::addColumn<QString>("out");
        // Pieces between two full stops; only one of at least 100 characters gets a comma.
        QTest::newRow("99 characters") << rep("あ", 35) + "ので" + rep("い", 62)
                                       << rep("あ", 35) + "ので" + rep("い", 62);
        // 35 + 2 + 63 = 100 characters, so a comma goes after ので.
        QTest::newRow("100 characters") << rep("あ", 35) + "ので" + rep("い", 63)
                                        << rep("あ", 35) + "ので、" + rep("い", 63);
        // ので ends at character 12, inside the first 30, so it is passed over; から ends at 42 and
        // takes the comma (10 + 2 + 28 + 2 + 58 = 100).
        QTest::newRow("particle inside the first 30 is passed over")
            << rep("あ", 10) + "ので" + rep("い", 28) + "から" + rep("う", 58)
            << rep("あ", 10) + "ので" + rep("い", 28) + "から、" + rep("う", 58);
        QTest::newRow("particle before white space gets none")
            << rep("あ", 35) + "ので\u3000" + rep("い", 62)
            << rep("あ", 35) + "ので\u3000" + rep("い", 62);
        // 99 user-perceived characters, 134 UTF-16 units: too short.
        QTest::newRow("combining marks count once")
            << rep("か\u3099", 35) + "ので" + rep("い", 62) << rep("か\u3099", 35) + "ので" + rep("い", 62);
        // In UTF-16 this is 101 units, but CR LF counts as one character, making 100, so the comma
        // is still added and the break does not cut the clause.
        QTest::newRow("CRLF does not cut")
            << rep("あ", 35) + "ので" + rep("い", 30) + "\r\n" + rep("い", 32)
            << rep("あ", 35) + "ので、" + rep("い", 30) + "\r\n" + rep("い", 32);
    }
    void longClauses()
    {
        QFETCH(QString, piece);
        QFETCH(QString, out);
        // The outer full stops mark where the piece begins and ends.
        QCOMPARE(PunctuationService().addPunctuation("。" + piece + "。", false), "。" + out + "。");
    }

    void invalidPatternLeavesText()
    {
        // The test fails unless this exact critical message is logged.
        QTest::ignoreMessage(QtCriticalMsg, "正規表現コンパイル失敗: (");
        QCOMPARE(PunctuationService::replaceRegex("abc", "(", "x"), QString("abc"));
    }
};

QTEST_GUILESS_MAIN(PunctuationServiceTest)
#include "tst_PunctuationService.moc"
