#pragma once
#include <QRegularExpression>
#include <QString>

// Every pattern of the program is compiled here, with Unicode properties on, so that \s, \d and
// \w mean what they mean for Japanese text (U+3000 is white space, full-width digits are digits).
class Regex
{
public:
    static QRegularExpression make(const QString &pattern, bool caseInsensitive = false);
    // Expands a replacement template for one match: $0–$99 insert groups ($12 is group 12 only
    // when that many groups exist, else group 1 followed by "2"), a missing or unmatched group
    // inserts nothing, "\x" inserts x literally (so "\$" is a dollar sign), "$" before a
    // non-digit stays a dollar sign.
    static QString expand(const QRegularExpressionMatch &match, const QString &templ);
    // Replaces every match of an already valid expression using expand().
    static QString replaceAll(const QString &text, const QRegularExpression &re, const QString &templ);
    // Escapes "\" and "$" so that the text is inserted as it stands.
    static QString escapedTemplate(const QString &literal);
    // Where a run of characters other than a line feed ends when a pattern ends it with "$"
    // (no multi-line option): before a line feed that ends the text, otherwise at the very end.
    // Code that finds "marks at the end" by hand uses it, so that it agrees with the patterns of
    // the rules.
    static qsizetype endAnchor(QStringView text);
};
