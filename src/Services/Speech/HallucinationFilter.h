#pragma once
#include <QRegularExpression>
#include <QSet>
#include <QString>

// Phrases the recognizer tends to invent on silence, and the bracketed annotations it adds
// ("（笑）", "[音楽]", "【拍手】"). Built once, safe to use from any thread.
class HallucinationFilter
{
public:
    static const QStringList &hallucinationPhrases();
    // Characters trimmed from both ends before comparing with the phrases: 。、.,!?！？…
    static const QString &trimCharacters();
    static const QRegularExpression &bracketRegex();

    // Removes every bracketed annotation, then white space and line breaks at both ends.
    static QString removingBrackets(const QString &text);
    // True for an empty text, for at most two characters that do not start with a letter, and
    // for a whole text equal to a known phrase (ignoring surrounding punctuation and case).
    static bool isHallucination(const QString &text);
};
