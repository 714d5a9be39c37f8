#pragma once
#include <QString>
#include <QUuid>
#include <initializer_list>
#include <optional>

// Small text operations the rules and records share, so that every part trims and counts alike.
class TextTools
{
public:
    // Removes leading and trailing Unicode space separators (Zs) and tabs; line breaks stay.
    static QString trimmingWhitespace(const QString &text);
    // Removes white space and line breaks (U+000A–U+000D, U+0085, U+2028, U+2029) at both ends.
    static QString trimmingWhitespaceAndNewlines(const QString &text);
    // U+000A–U+000D, U+0085, U+2028 and U+2029: every character that ends a line.
    static bool isLineBreak(QChar c);
    // A value from outside (a file name, an application's name, a title) made fit to stand inside
    // a line of text: line breaks and other control characters become spaces, the value's own
    // direction controls (embeddings, overrides, isolates) are dropped, and the whole is set in a
    // first-strong isolate (U+2068 … U+2069), so that it cannot reorder the text around it.
    static QString isolatedLine(const QString &text);
    // Fixed multi-line texts (prompts, presets): the UTF-8 lines joined with single line feeds,
    // no line feed at the end.
    static QString joinedLines(std::initializer_list<const char *> lines);
    // The canonical composition (NFC) of the text, by which canonically equal spellings are one.
    // Text made only of characters that composition never changes (ASCII, kana letters, common
    // ideographs, full- and half-width forms) is handed back as it is, without the lookups.
    static QString canonical(const QString &text);
    // Number of user-perceived characters (grapheme clusters): "が" + combining mark is one.
    static qsizetype characterCount(const QString &text);
    // Canonical upper-case UUID text without braces, e.g. "E621E1F8-C36C-495A-93FC-0C247A3E6E5F".
    static QString uuidText(const QUuid &uuid);
    static QString newUuidText();
    // Parses the plain 36-character UUID form in any case; nullopt when malformed.
    static std::optional<QUuid> parseUuid(const QString &text);
};
