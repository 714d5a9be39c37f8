#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>

// An independent reference tokenizer for tests: the reference's own rank files (.tiktoken, one
// "base64(token bytes) rank" per line), the GPT-2 split pattern through QRegularExpression, and
// byte-pair merging by rank of the merged bytes rather than by merge rules.
class TiktokenBpe
{
public:
    // Throws std::runtime_error when the file cannot be read or a line is malformed.
    explicit TiktokenBpe(const QString &path);

    QList<int> encode(const QString &text) const;
    int size() const { return int(m_ranks.size()); }

    // A tokenizer.json for these ranks as the Whisper vocabulary of `vocabularySize`: merge rules
    // recovered from the ranks and control tokens from end-of-text to <|notimestamps|> (no
    // timestamp entries, as in early hub files).
    QByteArray tokenizerJson(int vocabularySize) const;

private:
    QList<int> bytePairMerge(const QByteArray &piece, int maxRank) const;
    QList<QByteArray> mergeParts(const QByteArray &piece, int maxRank) const;

    QHash<QByteArray, int> m_ranks;
    QList<QByteArray> m_tokens; // rank -> bytes
};
