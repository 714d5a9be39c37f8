/*
 * Recognises a spoken search request by a fixed list of Japanese and English sentence patterns and
 * opens a Google search for the query it carries. extractQuery trims the text, tries the patterns
 * in order and returns the first non-empty captured query. detectAndSearch logs that query and
 * hands it to openSearch. openSearch builds the address, opens it through the launcher's URL path
 * and returns the launcher's message when that fails.
 */
#include "VoiceSearchService.h"

#include <QList>
#include <QRegularExpression>

#include "Models/Log.h"
#include "Models/Regex.h"
#include "Models/TextTools.h"
#include "VoiceLauncherService.h"

namespace {
// Each pattern's query is its first group; a pattern that does not compile is left out.
const QList<QRegularExpression> &patterns()
{
    // Built once, on first use; the initialisation of a function-local static is thread-safe in
    // C++.
    static const QList<QRegularExpression> list = [] {
        // Order matters, since the first pattern that yields a query wins. The lazy group still
        // reaches the last marker, because each pattern is anchored at the end: "AをBを検索して" gives
        // "AをB".
        const char16_t *sources[] = {
            u"^(.+?)について(?:もっと|詳しく)?調べて(?:ください)?[。．.]?$",
            u"^(.+?)[をで]検索して(?:ください)?[。．.]?$",
            u"^(.+?)[をで]ググって(?:ください)?[。．.]?$",
            u"^(.+?)を調べて(?:ください)?[。．.]?$",
            u"^(.+?)について教えて(?:ください)?[。．.]?$",
            u"^(.+?)って何[？?]?$",
            u"^(.+?)とは[何？?]?[。．.]?$",
            u"^[Ss]earch\\s+(?:for\\s+)?(.+)$",
            u"^[Ll]ook\\s+up\\s+(.+)$",
            u"^[Gg]oogle\\s+(.+)$",
        };
        QList<QRegularExpression> out;
        for (const char16_t *s : sources) {
            QRegularExpression re = Regex::make(QString::fromUtf16(s));
            if (re.isValid())
                out << re;
        }
        return out;
    }();
    return list;
}
} // namespace

std::optional<QString> VoiceSearchService::extractQuery(const QString &text)
{
    const QString trimmed =
        VoiceLauncherService::trimmingPunctuation(TextTools::trimmingWhitespaceAndNewlines(text));
    // A text made only of blanks and marks has no query.
    if (trimmed.isEmpty())
        return std::nullopt;
    for (const QRegularExpression &re : patterns()) {
        const QRegularExpressionMatch m = re.match(trimmed);
        // A match in which group 1 took no part is passed over.
        if (!m.hasMatch() || m.capturedStart(1) < 0)
            continue;
        // "量子コンピュータについて詳しく調べてください。" loses its "。" in trimming, and the first pattern then captures
        // "量子コンピュータ". A query of blanks only moves on to the next pattern.
        const QString query = TextTools::trimmingWhitespace(m.captured(1));
        if (!query.isEmpty())
            return query;
    }
    return std::nullopt;
}

QUrl VoiceSearchService::searchUrl(const QString &query)
{
    // fromEncoded takes the escapes as they stand, so they are not encoded a second time; "a&b"
    // stays inside q as "a%26b".
    return QUrl::fromEncoded("https://www.google.com/search?q=" + QUrl::toPercentEncoding(query), QUrl::StrictMode);
}

QCoro::Task<VoiceSearchService::Result> VoiceSearchService::detectAndSearch(QString text)
{
    const auto query = extractQuery(text);
    if (!query)
        co_return Result{};
    qCInfo(lcVoiceSearch).noquote() << QStringLiteral("検索パターンマッチ: 「%1」").arg(Log::userText(lcVoiceSearch(), *query));
    const auto failure = co_await openSearch(*query);
    // matched is true even when the page failed to open; in that case the failure carries the
    // message.
    co_return Result{true, query, failure};
}

QCoro::Task<std::optional<QString>> VoiceSearchService::openSearch(QString query)
{
    const QUrl url = searchUrl(query);
    if (!url.isValid()) {
        qCCritical(lcVoiceSearch).noquote() << QStringLiteral("検索URL構築失敗: %1").arg(Log::userText(lcVoiceSearch(), query));
        co_return std::nullopt;
    }
    VoiceLauncherEntry page;
    // The encoded form is all ASCII, so the Latin-1 conversion loses nothing; launch parses it
    // again in StrictMode.
    page.targetPath = QString::fromLatin1(url.toEncoded());
    page.targetType = LaunchTargetType::url;
    try {
        co_await VoiceLauncherService::launch(page);
    } catch (const VoiceLauncherService::LaunchError &error) {
        // not the address: it holds the query
        qCCritical(lcVoiceSearch).noquote() << QStringLiteral("Google検索を開けませんでした: %1（%2）")
                                                   .arg(Log::userText(lcVoiceSearch(), query), error.reason());
        co_return error.message();
    }
    qCInfo(lcVoiceSearch).noquote() << QStringLiteral("Google検索を開きました: %1").arg(Log::userText(lcVoiceSearch(), query));
    co_return std::nullopt;
}
