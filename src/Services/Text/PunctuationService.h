#pragma once
#include <QString>

// Rule-based Japanese punctuation: marks after question and statement endings, commas after
// sentence-opening conjunctions and inside very long clauses, optional line breaks before
// conjunctions, then tidying of doubled and half-width marks. Stateless.
class PunctuationService
{
public:
    QString addPunctuation(const QString &text, bool autoNewLine) const;

    // Replaces every match of pattern by the $n template; a pattern that does not compile is
    // logged and leaves the text as it is.
    static QString replaceRegex(const QString &text, const QString &pattern, const QString &templ);

private:
    static QString applyStatementEndings(const QString &text);
    static QString insertLongClauseCommas(const QString &text);
};
