/*
 * Stateless helpers shared so that every record and rule trims, counts and formats ids alike. Both
 * trims run one scan from each end and differ only in which characters count as space; UUIDs come
 * from the global random generator, print in one upper-case form and parse only in that plain
 * form.
 */
#include "TextTools.h"

#include <QRandomGenerator>

#include <QRegularExpression>
#include <QStringList>
#include <QTextBoundaryFinder>

namespace {
bool isSpaceOrTab(QChar c)
{
    return c == u'\t' || c.category() == QChar::Separator_Space;
}

bool isSpaceOrBreak(QChar c)
{
    return isSpaceOrTab(c) || TextTools::isLineBreak(c);
}

// The begin < end checks keep the two scans from crossing, so text made only of matching
// characters trims to the empty string.
template <typename Pred>
QString trimBy(const QString &text, Pred pred)
{
    qsizetype begin = 0, end = text.size();
    while (begin < end && pred(text.at(begin)))
        ++begin;
    while (end > begin && pred(text.at(end - 1)))
        --end;
    return text.mid(begin, end - begin);
}
} // namespace

bool TextTools::isLineBreak(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= 0x0A && u <= 0x0D) || u == 0x85 || u == 0x2028 || u == 0x2029;
}

QString TextTools::isolatedLine(const QString &text)
{
    QString line;
    // Room for the two isolate marks added around the text.
    line.reserve(text.size() + 2);
    line += QChar(0x2068);
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        // Drops the value's own embeddings, overrides and isolates so none can end the wrapper
        // early; for example "a\nb" becomes U+2068 "a b" U+2069.
        if ((u >= 0x202A && u <= 0x202E) || (u >= 0x2066 && u <= 0x2069))
            continue;
        line += isLineBreak(c) || c.category() == QChar::Other_Control ? QChar(u' ') : c;
    }
    line += QChar(0x2069);
    return line;
}

QString TextTools::trimmingWhitespace(const QString &text)
{
    return trimBy(text, isSpaceOrTab);
}

QString TextTools::trimmingWhitespaceAndNewlines(const QString &text)
{
    return trimBy(text, isSpaceOrBreak);
}

QString TextTools::canonical(const QString &text)
{
    const auto stable = [](char16_t c) {
        // none of these has a canonical decomposition or combines with a neighbour
        return c < 0x300 || (c >= 0x3041 && c <= 0x3096) || (c >= 0x30A1 && c <= 0x30FA) || c == 0x30FC
            || (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0xFF01 && c <= 0xFF9D);
    };
    // One character outside the set normalizes the whole text; surrogates are outside it, and "か"
    // followed by U+3099 composes to the single "が".
    for (const QChar c : text) {
        if (!stable(c.unicode()))
            return text.normalized(QString::NormalizationForm_C);
    }
    return text;
}

qsizetype TextTools::characterCount(const QString &text)
{
    if (text.isEmpty())
        return 0;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype count = 0;
    // Position 0 is the finder's start, so each later boundary closes one cluster: "か" + U+3099
    // has boundaries 0 and 2, giving a count of 1.
    while (finder.toNextBoundary() != -1)
        ++count;
    return count;
}

QString TextTools::uuidText(const QUuid &uuid)
{
    return uuid.toString(QUuid::WithoutBraces).toUpper();
}

QString TextTools::newUuidText()
{
    // A random (version 4) UUID from the global generator, which the system seeds once: asking
    // the system for every id costs a system call each, and an import makes one per entry.
    quint32 w[4];
    QRandomGenerator::global()->fillRange(w);
    // Data3 keeps 12 random bits under the version nibble 4 (0x4000); the next byte keeps 6 random
    // bits under the variant bits 10 (0x80).
    return uuidText(QUuid(w[0], ushort(w[1] >> 16), ushort((w[1] & 0x0FFF) | 0x4000),
                          uchar(((w[2] >> 24) & 0x3F) | 0x80), uchar(w[2] >> 16), uchar(w[2] >> 8), uchar(w[2]),
                          uchar(w[3] >> 24), uchar(w[3] >> 16), uchar(w[3] >> 8), uchar(w[3])));
}

std::optional<QUuid> TextTools::parseUuid(const QString &text)
{
    // Only the plain 36-character form counts (no braces, no surrounding space).
    static const QRegularExpression form(QStringLiteral(
        "^[0-9A-Fa-f]{8}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{12}$"));
    // Rejects the braced forms that QUuid::fromString would also accept.
    if (!form.match(text).hasMatch())
        return std::nullopt;
    return QUuid::fromString(text);
}

QString TextTools::joinedLines(std::initializer_list<const char *> lines)
{
    QStringList out;
    for (const char *line : lines)
        out.append(QString::fromUtf8(line));
    return out.join(QLatin1Char('\n'));
}
