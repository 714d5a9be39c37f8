#include "DictionaryMatcher.h"

#include "Models/Regex.h"
#include "Services/Text/CompiledRules.h"

#include <QHash>

#include <algorithm>
#include <functional>
#include <queue>

namespace {
// Simple case folding per code point (QString::toCaseFolded), the folding caseless comparison
// uses: a reading occurs in a text without regard to case only where its folded form occurs in
// the folded text.
QString folded(QStringView text)
{
    return text.toString().toCaseFolded();
}

bool unitsLess(const QString &a, const QString &b)
{
    return std::lexicographical_compare(a.utf16(), a.utf16() + a.size(), b.utf16(), b.utf16() + b.size());
}

bool isEndMark(QChar c)
{
    switch (c.unicode()) {
    case u'。':
    case u'、':
    case u'.':
    case u'？':
    case u'?':
        return true;
    default:
        return false;
    }
}
} // namespace

DictionaryMatcher::DictionaryMatcher(const QList<WordDictionaryEntry> &entries)
{
    QHash<QString, int> keyOf;
    for (const WordDictionaryEntry &e : entries) {
        if (!e.isEnabled() || e.reading().isEmpty() || e.display().isEmpty())
            continue;
        const int index = int(m_entries.size());
        Entry entry{e.reading(), e.display(), CompiledRules::translateEscapes(e.display()), {}};
        if (entry.replacement.size() > entry.reading.size()) {
            for (qsizetype at = 0; (at = entry.replacement.indexOf(entry.reading, at, Qt::CaseInsensitive)) >= 0; ++at)
                entry.readingInDisplay.push_back(at);
        }
        m_entries.push_back(std::move(entry));
        const QString key = folded(e.reading());
        auto at = keyOf.constFind(key);
        if (at == keyOf.constEnd()) {
            at = keyOf.insert(key, int(m_keys.size()));
            m_keys.push_back({key, {}});
        }
        m_keys[std::size_t(*at)].entries.push_back(index);
    }
    std::sort(m_keys.begin(), m_keys.end(), [](const Key &a, const Key &b) { return unitsLess(a.folded, b.folded); });
}

void DictionaryMatcher::collect(const QString &text, int after, std::vector<int> &found) const
{
    const QString t = folded(text);
    const QChar *units = t.constData();
    const auto n = t.size();
    for (qsizetype start = 0; start < n; ++start) {
        // keys sharing the text's next `depth` units lie in [lo, hi); shorter keys sort first
        auto lo = m_keys.cbegin();
        auto hi = m_keys.cend();
        for (qsizetype depth = 0; start + depth < n && lo != hi; ++depth) {
            const char16_t c = units[start + depth].unicode();
            if (lo->folded.size() == depth)
                ++lo; // a whole key, counted at the step before
            lo = std::lower_bound(lo, hi, c, [depth](const Key &k, char16_t u) { return k.folded.at(depth).unicode() < u; });
            hi = std::upper_bound(lo, hi, c, [depth](char16_t u, const Key &k) { return u < k.folded.at(depth).unicode(); });
            if (lo != hi && lo->folded.size() == depth + 1) {
                for (const int entry : lo->entries) {
                    if (entry > after)
                        found.push_back(entry);
                }
            }
        }
    }
}

bool DictionaryMatcher::insideDisplay(const QString &text, qsizetype at, const Entry &entry)
{
    const qsizetype length = entry.replacement.size();
    for (const qsizetype offset : entry.readingInDisplay) {
        const qsizetype start = at - offset;
        if (start >= 0 && start + length <= text.size()
            && QStringView(text).mid(start, length).compare(entry.replacement, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

void DictionaryMatcher::replaceAtEnd(QString &text, const Entry &entry)
{
    // the reading must end where a run of marks reaching the end of the text begins, or within
    // it; the end is where the rule's "$" matches, so a line feed ending the text stays after it
    const qsizetype anchor = Regex::endAnchor(text);
    qsizetype marks = anchor;
    while (marks > 0 && isEndMark(text.at(marks - 1)))
        --marks;
    const qsizetype length = entry.reading.size();
    for (qsizetype end = std::max(marks, length); end < anchor; ++end) {
        const qsizetype start = end - length;
        if (QStringView(text).mid(start, length).compare(entry.reading, Qt::CaseInsensitive) != 0)
            continue;
        if (insideDisplay(text, start, entry))
            text.remove(end, anchor - end);
        else
            text.replace(start, anchor - start, entry.display);
        return;
    }
}

void DictionaryMatcher::replaceReading(QString &text, const Entry &entry)
{
    if (entry.readingInDisplay.empty()) {
        text.replace(entry.reading, entry.replacement, Qt::CaseInsensitive);
        return;
    }
    // the occurrences the plain replacement would take, left to right without overlap
    QString out;
    qsizetype from = 0;
    const qsizetype length = entry.reading.size();
    for (qsizetype at = 0; (at = text.indexOf(entry.reading, at, Qt::CaseInsensitive)) >= 0; at += length) {
        if (insideDisplay(text, at, entry))
            continue;
        out += QStringView(text).mid(from, at - from);
        out += entry.replacement;
        from = at + length;
    }
    if (from == 0)
        return;
    out += QStringView(text).mid(from);
    text = std::move(out);
}

QString DictionaryMatcher::apply(QString text) const
{
    if (m_entries.empty() || text.isEmpty())
        return text;
    std::vector<int> found{0}; // the first entry's rules also turn escapes of the text into breaks
    collect(text, -1, found);
    std::priority_queue<int, std::vector<int>, std::greater<int>> due(std::greater<int>(), std::move(found));
    const int last = int(m_entries.size()) - 1;
    int done = -1;
    while (!due.empty()) {
        const int i = due.top();
        due.pop();
        if (i <= done)
            continue;
        done = i;
        const Entry &entry = m_entries[std::size_t(i)];
        const QString before = text;
        replaceAtEnd(text, entry);
        text = CompiledRules::translateEscapes(std::move(text));
        replaceReading(text, entry);
        if (text == before)
            continue;
        // the new text may hold readings of later entries, and escapes the next entry resolves
        std::vector<int> more;
        collect(text, i, more);
        for (const int m : more)
            due.push(m);
        if (i < last && text.contains(u'\\'))
            due.push(i + 1);
    }
    return text;
}
