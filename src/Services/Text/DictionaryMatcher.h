#pragma once
#include <QList>
#include <QString>
#include <QStringView>
#include <vector>

#include "Models/WordDictionaryEntry.h"

// The correction rules of a word dictionary, built once per change of the dictionary. Every
// usable entry (switched on, reading and display not empty) stands for two rules applied in
// entry order: its reading followed by sentence marks at the very end of the text becomes the
// display without the marks; any other occurrence of the reading becomes the display; both
// without regard to letter case. The display that the first rule wrote is not searched by the
// second, so an entry applies once where its reading stands.
//
// Otherwise applying them gives what applying those rules one by one gives, but an entry is looked at
// only when its reading occurs in the text: a sorted index of the case-folded readings finds
// those entries, so the cost follows the text and the entries it holds, not the dictionary.
class DictionaryMatcher
{
public:
    DictionaryMatcher() = default;
    explicit DictionaryMatcher(const QList<WordDictionaryEntry> &entries);

    QString apply(QString text) const;
    bool isEmpty() const { return m_entries.empty(); }
    // Two per usable entry.
    qsizetype ruleCount() const { return 2 * qsizetype(m_entries.size()); }

private:
    struct Entry
    {
        QString reading;
        QString display;
        // the display as a literal replacement, escapes resolved
        QString replacement;
    };
    struct Key
    {
        QString folded;
        // entries with this folded reading, ascending
        std::vector<int> entries;
    };

    // Adds the entries after `after` whose reading may occur in the text.
    void collect(const QString &text, int after, std::vector<int> &found) const;
    // Where the display now starts, or -1 when the reading does not end the text.
    static qsizetype replaceAtEnd(QString &text, const Entry &entry);

    std::vector<Entry> m_entries;
    std::vector<Key> m_keys;
};
