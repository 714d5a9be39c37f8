/*
 * Inserts Japanese punctuation into dictated text through a fixed chain of regex rewrites in
 * addPunctuation. Question endings get ？, statement endings get 。, sentence-opening conjunctions
 * and very long clauses get 、, and line breaks can go before conjunctions; doubled and half-width
 * marks are tidied last. Every rewrite goes through replaceRegex, so a pattern that fails to
 * compile is logged and skipped and the chain goes on. The order matters because later rules look
 * at marks that earlier ones placed.
 */
#include "PunctuationService.h"

#include <QTextBoundaryFinder>

#include "Models/Log.h"
#include "Models/Regex.h"
#include "Models/TextTools.h"

namespace {
// Endings after which a statement may continue with a particle ("ですね", "ますが"...).
const QString kPoliteEndings = QStringLiteral(R"re((です|ます|でした|ました|ございます|いたします|おります))re");
const QString kRequestEndings = QStringLiteral(R"re((ください|ましょう|しましょう))re");
const QString kParticles = QStringLiteral(R"re((ね|よ|な|わ|か|の(?![でに])|さ|ぞ|ぜ|けど|けれど|けれども|が|し)(ね?+))re");
// The next character is not a mark or white space, or white space leads into Japanese, or the
// text ends.
const QString kSentenceFollows = QStringLiteral(R"re((?=[^。、？！\s]|\s+[ぁ-んァ-ヶ一-龥ー]|$))re");

// True only for a grapheme made entirely of 。、？！ or newlines; an empty grapheme returns false, so
// it never cuts.
bool isCutCharacter(QStringView grapheme)
{
    for (QChar c : grapheme) {
        if (c != u'。' && c != u'、' && c != u'？' && c != u'！' && c != u'\n')
            return false;
    }
    return !grapheme.isEmpty();
}

// Pieces under 100 characters come back unchanged. In a longer one, 、 goes after a clause particle
// that has at least 30 characters before it in the match and is followed by something other than
// white space or a mark.
QString commaAfterClauseParticle(const QString &piece)
{
    if (TextTools::characterCount(piece) < 100)
        return piece;
    return PunctuationService::replaceRegex(
        piece,
        QStringLiteral(R"re((.{30,}?)(ので|から|けど|ため|とき|ところ|ながら|つつ|ては|ても|のに|のは|のが|のを|って)(?=[^\s、。？\n]))re"),
        QStringLiteral("$1$2、"));
}
} // namespace

QString PunctuationService::replaceRegex(const QString &text, const QString &pattern, const QString &templ)
{
    const QRegularExpression re = Regex::make(pattern);
    if (!re.isValid()) {
        qCCritical(lcPunctuation, "正規表現コンパイル失敗: %s", qUtf8Printable(pattern));
        return text;
    }
    return Regex::replaceAll(text, re, templ);
}

QString PunctuationService::applyStatementEndings(const QString &text)
{
    // These lookaheads reject an ending followed by a particle. The one for polite endings also
    // rejects ら; the one for requests does not.
    const QString notParticle =
        QStringLiteral(R"re((?!(ね|よ|な|わ|か|の|さ|ぞ|ぜ|けど|けれど|けれども|が|し|っ|ら)))re");
    const QString notParticleRequest =
        QStringLiteral(R"re((?!(ね|よ|な|わ|か|の|さ|ぞ|ぜ|けど|けれど|けれども|が|し|っ)))re");
    QString out = text;
    // The first pass of each pair marks a bare ending; the second puts 。 after the particle and an
    // optional ね, so ですね followed by more text becomes ですね。. Because kSentenceFollows rejects a
    // following mark, an ending that already has 。 or ？ is left alone.
    out = replaceRegex(out, kPoliteEndings + notParticle + kSentenceFollows, QStringLiteral("$1。"));
    out = replaceRegex(out, kPoliteEndings + kParticles + kSentenceFollows, QStringLiteral("$1$2$3。"));
    out = replaceRegex(out, kRequestEndings + notParticleRequest + kSentenceFollows, QStringLiteral("$1。"));
    out = replaceRegex(out, kRequestEndings + kParticles + kSentenceFollows, QStringLiteral("$1$2$3。"));
    // Plain past and copula forms get 。 only when Japanese text follows, so one at the very end of
    // the text stays unmarked. Forms followed by ら or っ are skipped.
    out = replaceRegex(
        out,
        QStringLiteral(R"re((だった(?!ら)|である|であった(?!ら)|となった(?!ら)|になった(?!ら))(?!っ)(?=\s*[ぁ-んァ-ヶ一-龥ー]))re"),
        QStringLiteral("$1。"));
    return out;
}

QString PunctuationService::insertLongClauseCommas(const QString &text)
{
    // Pieces are measured and cut in user-perceived characters.
    QString result;
    result.reserve(text.size() + 8);
    qsizetype pieceStart = 0;
    // Stepping by grapheme keeps surrogate pairs and combining sequences whole while testing for
    // cut marks.
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype from = 0;
    for (qsizetype to = finder.toNextBoundary(); to != -1; to = finder.toNextBoundary()) {
        const QStringView grapheme = QStringView(text).mid(from, to - from);
        if (isCutCharacter(grapheme)) {
            // The piece before the cut is processed and the cut mark is copied as it is, so "A。B"
            // is handled as "A", "。", "B".
            result += commaAfterClauseParticle(text.mid(pieceStart, from - pieceStart));
            result += grapheme;
            pieceStart = to;
        }
        from = to;
    }
    // This is the tail after the last cut mark, or the whole text when there is none.
    result += commaAfterClauseParticle(text.mid(pieceStart));
    return result;
}

QString PunctuationService::addPunctuation(const QString &text, bool autoNewLine) const
{
    if (text.isEmpty())
        return text;
    qCDebug(lcPunctuation, "句読点挿入開始: %lld文字", static_cast<long long>(TextTools::characterCount(text)));

    // The question pass runs first. A match either swallows an existing 。 (ですか。 becomes ですか？) or
    // needs no mark after it. Once ？ follows, the statement rules' lookahead rejects the same
    // ending, so it gets no 。.
    QString out = replaceRegex(
        text,
        QStringLiteral(R"re((ですかね|ますかね|でしょうかね|だろうかね|のですかね|んですかね|でしたかね|ましたかね|ましょうかね|ですか|ますか|ましょうか|のかな(?![ぁ-ん])|のか(?!な)|だろうか|でしょうか|かな(?![ぁ-ん])|かしら|っけ|じゃないか|ではないか|のですか|んですか|でしたか|ましたか)(?:。|(?![？?。、\n])))re"),
        QStringLiteral("$1？"));
    out = applyStatementEndings(out);
    // Spaces between the preceding mark and the conjunction are dropped, so "。 しかし彼" becomes
    // "。しかし、彼". A conjunction already followed by 、 or 。 is skipped.
    out = replaceRegex(
        out,
        QStringLiteral(R"re((^|[。？！])\s*(そして|また(?!は)|さらに|しかし|でも|けれども|けど|だけど|ただし|なお(?!さら)|ちなみに|例えば|つまり|要するに|したがって|そのため|だから|なので|ところで|さて|それから|それでは|それでも|それで|すると|ただ(?!の)|もっとも|一方(?!的)|逆に|実は|実際|確かに|もちろん|当然)(?=[^、。]))re"),
        QStringLiteral("$1$2、"));
    out = insertLongClauseCommas(out);
    if (autoNewLine) {
        // $0 keeps the mark and any spaces, and the break goes after them. This runs after the
        // comma pass, so the 、 just inserted stays attached to the conjunction.
        out = replaceRegex(
            out,
            QStringLiteral(R"re([。？！]\s*(?=しかし|そして|また|さらに|ただし|なお|つまり|一方|ところが|それから|けれども|だから|そこで|それで|ですので))re"),
            QStringLiteral("$0\n"));
    }
    // Collapses repeats left by the passes above, then merges a comma or period directly before a
    // stronger mark into that mark.
    out = replaceRegex(out, QStringLiteral("。{2,}"), QStringLiteral("。"));
    out = replaceRegex(out, QStringLiteral("、{2,}"), QStringLiteral("、"));
    out = replaceRegex(out, QStringLiteral("？{2,}"), QStringLiteral("？"));
    out = replaceRegex(out, QStringLiteral("、。"), QStringLiteral("。"));
    out = replaceRegex(out, QStringLiteral("、？"), QStringLiteral("？"));
    out = replaceRegex(out, QStringLiteral("。？"), QStringLiteral("？"));
    out = replaceRegex(out, QStringLiteral("。！"), QStringLiteral("！"));
    out.replace(u'?', u'？');
    out.replace(u'!', u'！');
    out.replace(u',', u'、');
    // A half-width period touching a Latin letter or digit on either side stays, so 3.14 keeps its
    // point; any other becomes 。.
    out = replaceRegex(out, QStringLiteral(R"re((?<![A-Za-z0-9])\.(?![A-Za-z0-9]))re"), QStringLiteral("。"));

    qCDebug(lcPunctuation, "句読点挿入完了: %lld文字", static_cast<long long>(TextTools::characterCount(out)));
    return out;
}
