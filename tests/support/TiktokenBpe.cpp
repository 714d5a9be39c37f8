/*
 * Loads a tiktoken-style rank file into a rank-to-bytes list and a bytes-to-rank hash. It then
 * tokenizes text by splitting it with a regular expression and merging each piece's bytes by
 * lowest rank. The same merging, stopped below a token's own rank, recovers the pair each
 * multi-byte token came from. tokenizerJson() turns those pairs into BPE merge rules, alongside a
 * byte-level vocabulary and control tokens.
 */
#include "TiktokenBpe.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <limits>
#include <stdexcept>

namespace {

// GPT-2's printable-byte alphabet, written out from its definition.
QString byteLevelText(const QByteArray &bytes)
{
    static const QList<char32_t> table = [] {
        QList<char32_t> t(256);
        char32_t next = 256;
        for (int b = 0; b < 256; ++b) {
            // Printable bytes keep their own code point, and every other byte maps in order to
            // code points from 256 up. For example, byte 0 becomes U+0100 and byte 32 becomes
            // U+0120.
            const bool keep = (b >= '!' && b <= '~') || (b >= 0xA1 && b <= 0xAC) || (b >= 0xAE && b <= 0xFF);
            t[b] = keep ? char32_t(b) : next++;
        }
        return t;
    }();
    QString s;
    for (const char c : bytes) {
        const char32_t cp = table[static_cast<unsigned char>(c)];
        s += QString::fromUcs4(&cp, 1);
    }
    return s;
}

const QStringList kLanguages = QStringLiteral(
    "en zh de es ru ko fr ja pt tr pl ca nl ar sv it id hi fi vi he uk el ms cs ro da hu ta no th ur hr "
    "bg lt la mi ml cy sk te fa lv bn sr az sl kn et mk br eu is hy ne mn bs kk sq sw gl mr pa si km "
    "sn yo so af oc ka be tg sd gu am yi lo uz fo ht ps tk nn mt sa lb my bo tl mg as tt haw ln ha ba "
    "jw su yue").split(QLatin1Char(' '));

} // namespace

TiktokenBpe::TiktokenBpe(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        throw std::runtime_error("cannot open " + path.toStdString());
    while (!f.atEnd()) {
        const QByteArray line = f.readLine().trimmed();
        if (line.isEmpty())
            continue;
        const QList<QByteArray> fields = line.split(' ');
        bool ok = false;
        // Ranks must start at 0 and rise by one per line, so a rank equals its position in
        // m_tokens. A line without exactly two fields leaves ok false and throws.
        const int rank = fields.size() == 2 ? fields[1].toInt(&ok) : -1;
        if (!ok || rank != m_tokens.size())
            throw std::runtime_error("bad rank line in " + path.toStdString());
        const QByteArray bytes = QByteArray::fromBase64(fields[0]);
        m_ranks.insert(bytes, rank);
        m_tokens.append(bytes);
    }
}

// Merges the adjacent pair whose joined bytes have the lowest rank below maxRank, leftmost first.
QList<QByteArray> TiktokenBpe::mergeParts(const QByteArray &piece, int maxRank) const
{
    QList<QByteArray> parts;
    for (const char c : piece)
        parts.append(QByteArray(1, c));
    for (;;) {
        // Only a strictly lower rank replaces best, so ties go to the leftmost pair. Pairs not in
        // the table get INT_MAX and never win, so merging stops once no pair ranks below maxRank.
        int best = -1, bestRank = maxRank;
        for (int i = 0; i + 1 < parts.size(); ++i) {
            const int r = m_ranks.value(parts[i] + parts[i + 1], std::numeric_limits<int>::max());
            if (r < bestRank) {
                bestRank = r;
                best = i;
            }
        }
        if (best < 0)
            return parts;
        parts[best] += parts[best + 1];
        parts.removeAt(best + 1);
    }
}

QList<int> TiktokenBpe::bytePairMerge(const QByteArray &piece, int maxRank) const
{
    // A piece that is itself a token returns its rank directly, without merging.
    if (const auto it = m_ranks.constFind(piece); it != m_ranks.cend())
        return {it.value()};
    QList<int> out;
    for (const QByteArray &p : mergeParts(piece, maxRank))
        out.append(m_ranks.value(p, -1));
    return out;
}

QList<int> TiktokenBpe::encode(const QString &text) const
{
    static const QRegularExpression split(
        QStringLiteral("'s|'t|'re|'ve|'m|'ll|'d| ?\\p{L}+| ?\\p{N}+| ?[^\\s\\p{L}\\p{N}]+|\\s+(?!\\S)|\\s+"),
        QRegularExpression::UseUnicodePropertiesOption);
    QList<int> out;
    auto it = split.globalMatch(text);
    while (it.hasNext())
        out += bytePairMerge(it.next().captured().toUtf8(), std::numeric_limits<int>::max());
    return out;
}

QByteArray TiktokenBpe::tokenizerJson(int vocabularySize) const
{
    // The language count is derived from the size; e.g. 51865 takes 51865 - 51765 - 1 = 99
    // languages and 51866 takes 100.
    const bool multilingual = vocabularySize >= 51865;
    const int base = int(m_tokens.size());
    QJsonObject vocab;
    QJsonArray merges;
    for (int rank = 0; rank < base; ++rank) {
        const QByteArray &bytes = m_tokens[rank];
        vocab.insert(byteLevelText(bytes), rank);
        if (bytes.size() < 2)
            continue;
        // the rule that made this token: the two parts left when merging stops just before it
        const QList<QByteArray> parts = mergeParts(bytes, rank);
        if (parts.size() != 2)
            throw std::runtime_error("no merge rule for rank " + std::to_string(rank));
        merges.append(byteLevelText(parts[0]) + QLatin1Char(' ') + byteLevelText(parts[1]));
    }
    QStringList specials{QStringLiteral("endoftext"), QStringLiteral("startoftranscript")};
    specials += kLanguages.mid(0, vocabularySize - 51765 - (multilingual ? 1 : 0));
    specials += {QStringLiteral("translate"), QStringLiteral("transcribe"), QStringLiteral("startoflm"),
                 QStringLiteral("startofprev"), QStringLiteral("nospeech"), QStringLiteral("notimestamps")};
    QJsonArray added;
    // Control tokens take ids straight after the last rank, in list order.
    for (int i = 0; i < specials.size(); ++i)
        added.append(QJsonObject{{QStringLiteral("id"), base + i},
                                 {QStringLiteral("content"), QStringLiteral("<|%1|>").arg(specials[i])},
                                 {QStringLiteral("special"), true}});
    const QJsonObject model{{QStringLiteral("type"), QStringLiteral("BPE")},
                            {QStringLiteral("vocab"), vocab},
                            {QStringLiteral("merges"), merges}};
    return QJsonDocument(QJsonObject{{QStringLiteral("added_tokens"), added}, {QStringLiteral("model"), model}})
        .toJson(QJsonDocument::Compact);
}
