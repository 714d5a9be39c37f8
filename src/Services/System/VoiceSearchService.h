#pragma once
#include <QString>
#include <QUrl>
#include <qcoro/qcorotask.h>

#include <optional>

// A spoken search request ("〇〇について調べて", "Search for …") opens a web search in the default
// browser in place of text output.
class VoiceSearchService
{
public:
    struct Result
    {
        bool matched = false;
        std::optional<QString> query;
        // set when the search page could not be opened, told as the launcher tells a target
        std::optional<QString> errorMessage;
    };

    static QCoro::Task<Result> detectAndSearch(QString text);
    // What the user is told when the page could not be opened; none when it was opened (or its
    // address could not be built, which is only logged).
    static QCoro::Task<std::optional<QString>> openSearch(QString query);

    // The query alone, without opening anything; none when no pattern gives one.
    static std::optional<QString> extractQuery(const QString &text);
    // https://www.google.com/search?q=<query>, every character but A–Z a–z 0–9 - . _ ~ escaped,
    // so "C++" or "a&b" search for themselves.
    static QUrl searchUrl(const QString &query);
};
