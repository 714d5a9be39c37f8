/*
 * Decides whether recognized text is noise produced on silence, and strips bracketed annotations
 * from it. The phrase list, trim characters, bracket pattern and lowercased phrase set are
 * function-local statics, built once on first use and only read afterwards. isHallucination runs
 * three tests in order: empty text, a short start that is not a letter, then an exact phrase match
 * that ignores case and end punctuation.
 */
#include "HallucinationFilter.h"

#include "Models/Regex.h"
#include "Models/TextTools.h"

const QStringList &HallucinationFilter::hallucinationPhrases()
{
    static const QStringList phrases = {
        QStringLiteral("ご清聴ありがとうございました"), QStringLiteral("ご視聴ありがとうございました"),
        QStringLiteral("ありがとうございました"), QStringLiteral("ありがとうございます"),
        QStringLiteral("どうもありがとうございました"), QStringLiteral("最後までご覧いただき"),
        QStringLiteral("チャンネル登録"), QStringLiteral("高評価"), QStringLiteral("グッドボタン"),
        QStringLiteral("コメント欄"), QStringLiteral("次の動画"), QStringLiteral("また会いましょう"),
        QStringLiteral("さようなら"), QStringLiteral("バイバイ"), QStringLiteral("字幕"),
        QStringLiteral("subtitles"), QStringLiteral("Subtitles"),
        QStringLiteral("ご覧いただきありがとうございます"), QStringLiteral("お疲れ様でした"),
        QStringLiteral("以上です"), QStringLiteral("終わり"), QStringLiteral("Thank you for watching"),
        QStringLiteral("Please subscribe"), QStringLiteral("See you next time"),
        QStringLiteral("Bye bye"), QStringLiteral("♪"), QStringLiteral("♫"),
    };
    return phrases;
}

const QString &HallucinationFilter::trimCharacters()
{
    static const QString chars = QStringLiteral("。、.,!?！？…");
    return chars;
}

const QRegularExpression &HallucinationFilter::bracketRegex()
{
    // Round and square brackets each pair an opening mark of either width with a closing mark of
    // either width, and every match stops at the first closing mark.
    static const QRegularExpression re =
        Regex::make(QStringLiteral("[（(][^）)]*[）)]|[\\[［][^\\]］]*[\\]］]|【[^】]*】"));
    return re;
}

QString HallucinationFilter::removingBrackets(const QString &text)
{
    QString out = text;
    out.remove(bracketRegex());
    return TextTools::trimmingWhitespaceAndNewlines(out);
}

bool HallucinationFilter::isHallucination(const QString &text)
{
    static const QSet<QString> lowered = [] {
        QSet<QString> set;
        for (const auto &p : hallucinationPhrases())
            set.insert(p.toLower());
        return set;
    }();

    const QString trimmed = TextTools::trimmingWhitespaceAndNewlines(text);
    if (trimmed.isEmpty())
        return true;
    // Counts characters rather than UTF-16 units and classifies the first code point, so '♪' or
    // '1.' returns true here while 'はい' goes on to the phrase check.
    if (TextTools::characterCount(trimmed) <= 2) {
        const char32_t first = trimmed.toUcs4().constFirst();
        const auto category = QChar::category(first);
        // Relies on QChar::Category keeping the letter categories contiguous, and the mark
        // categories as well.
        const bool letter = (category >= QChar::Letter_Uppercase && category <= QChar::Letter_Other)
                            || (category >= QChar::Mark_NonSpacing && category <= QChar::Mark_Enclosing);
        if (!letter)
            return true;
    }
    // For example, '…ありがとうございました。' narrows to a listed phrase and matches, while punctuation
    // inside the text stays.
    qsizetype from = 0, to = trimmed.size();
    while (from < to && trimCharacters().contains(trimmed.at(from)))
        ++from;
    while (to > from && trimCharacters().contains(trimmed.at(to - 1)))
        --to;
    return lowered.contains(trimmed.mid(from, to - from).toLower());
}
