#include "WordDictionaryCategories.h"

#include "Models/TextTools.h"

#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>

namespace {
// Code point order of UTF-16 text: a surrogate stands for a code point above every unit that is
// not one, so units from U+E000 up move below the surrogates.
char16_t rank(char16_t unit)
{
    if (unit >= 0xE000)
        return char16_t(unit - 0x800);
    if (unit >= 0xD800)
        return char16_t(unit + 0x2000);
    return unit;
}

bool codePointLess(const QString &a, const QString &b)
{
    const qsizetype n = std::min(a.size(), b.size());
    const QChar *x = a.constData();
    const QChar *y = b.constData();
    for (qsizetype i = 0; i < n; ++i) {
        if (x[i] != y[i])
            return rank(x[i].unicode()) < rank(y[i].unicode());
    }
    return a.size() < b.size();
}
} // namespace

WordDictionaryCategories::WordDictionaryCategories(QObject *parent) : QAbstractListModel(parent)
{
    connect(&m_countRun, &QFutureWatcher<QList<Item>>::finished, this, &WordDictionaryCategories::land);
}

int WordDictionaryCategories::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_items.size()) + 1;
}

QVariant WordDictionaryCategories::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() > int(m_items.size()))
        return {};
    if (index.row() == 0) {
        if (role == Qt::DisplayRole)
            return tr("All");
        return role == valueRole ? QVariant(QString()) : QVariant();
    }
    const Item &item = m_items.at(index.row() - 1);
    return role == Qt::DisplayRole || role == valueRole ? QVariant(item.shown) : QVariant();
}

QList<WordDictionaryCategories::Item> WordDictionaryCategories::counted(const QList<WordDictionaryEntry> &entries)
{
    // Sorted once, with the order of the first six units kept beside each key, so that most
    // comparisons never reach the strings (a large dictionary's categories lie all over memory);
    // equal keys then lie together, the first met first.
    struct Sortable
    {
        quint64 head[2] = {};
        QString key;
        qsizetype entry = 0;
    };
    std::vector<Sortable> all;
    all.reserve(std::size_t(entries.size()));
    for (qsizetype i = 0; i < entries.size(); ++i) {
        const QString &category = entries.at(i).category();
        if (category.isEmpty())
            continue;
        Sortable s;
        s.key = TextTools::canonical(category);
        s.entry = i;
        // three units a word, 17 bits each: 0 is the end of the key, before every unit
        for (qsizetype u = 0; u < 6 && u < s.key.size(); ++u)
            s.head[u / 3] |= (quint64(rank(s.key.at(u).unicode())) + 1) << (17 * (2 - u % 3));
        all.push_back(std::move(s));
    }
    std::sort(all.begin(), all.end(), [](const Sortable &a, const Sortable &b) {
        if (a.head[0] != b.head[0])
            return a.head[0] < b.head[0];
        if (a.head[1] != b.head[1])
            return a.head[1] < b.head[1];
        if (a.key != b.key)
            return codePointLess(a.key, b.key);
        return a.entry < b.entry;
    });
    QList<Item> items;
    for (const Sortable &s : all) {
        if (items.empty() || items.back().key != s.key)
            items.push_back({s.key, entries.at(s.entry).category(), 0});
        ++items.back().count;
    }
    // room for the categories the next edits bring, so that they insert without moving house
    items.reserve(items.size() + items.size() / 8 + 16);
    return items;
}

void WordDictionaryCategories::reset(const QList<WordDictionaryEntry> &entries)
{
    m_pending.clear();
    if (entries.size() <= countedAtOnce) {
        // a count still under way is of an older list: land() leaves its result
        m_counting = false;
        beginResetModel();
        m_items = counted(entries);
        endResetModel();
        return;
    }
    m_counting = true;
    // the list is copied (its data shared) into the worker: the view model's edits detach from it
    m_countRun.setFuture(QtConcurrent::run([entries] { return counted(entries); }));
}

void WordDictionaryCategories::land()
{
    if (!m_counting)
        return;
    beginResetModel();
    m_items = m_countRun.future().takeResult(); // taken, not shared: an edit must not copy it
    for (const auto &[category, delta] : m_pending)
        apply(category, delta, false);
    m_pending.clear();
    m_counting = false;
    endResetModel();
}

QList<WordDictionaryCategories::Item>::iterator WordDictionaryCategories::find(const QString &key)
{
    return std::lower_bound(m_items.begin(), m_items.end(), key,
                            [](const Item &item, const QString &k) { return codePointLess(item.key, k); });
}

QList<WordDictionaryCategories::Item>::const_iterator WordDictionaryCategories::find(const QString &key) const
{
    return std::lower_bound(m_items.cbegin(), m_items.cend(), key,
                            [](const Item &item, const QString &k) { return codePointLess(item.key, k); });
}

void WordDictionaryCategories::count(const QString &category, int delta)
{
    if (category.isEmpty() || delta == 0)
        return;
    if (m_counting)
        m_pending.emplace_back(category, delta);
    else
        apply(category, delta, true);
}

void WordDictionaryCategories::countAdded(const QList<WordDictionaryEntry> &added)
{
    if (added.size() < 64 || m_counting) {
        for (const WordDictionaryEntry &e : added)
            count(e.category(), +1);
        return;
    }
    // both sorted: one merge, and the views start over once
    const QList<Item> more = counted(added);
    QList<Item> merged;
    const qsizetype size = m_items.size() + more.size();
    merged.reserve(size + size / 8 + 16);
    auto a = m_items.cbegin();
    auto b = more.cbegin();
    while (a != m_items.cend() || b != more.cend()) {
        if (b == more.cend() || (a != m_items.cend() && codePointLess(a->key, b->key))) {
            merged.append(*a++);
        } else if (a == m_items.cend() || codePointLess(b->key, a->key)) {
            merged.append(*b++);
        } else {
            merged.append(*a++);
            merged.back().count += (b++)->count;
        }
    }
    beginResetModel();
    m_items = std::move(merged);
    endResetModel();
}

void WordDictionaryCategories::apply(const QString &category, int delta, bool rows)
{
    const QString key = TextTools::canonical(category);
    const auto at = find(key);
    const int row = int(at - m_items.begin()) + 1;
    if (at != m_items.end() && at->key == key) {
        at->count += delta;
        if (at->count > 0)
            return;
        if (rows)
            beginRemoveRows({}, row, row);
        m_items.erase(at);
        if (rows)
            endRemoveRows();
    } else if (delta > 0) {
        if (rows)
            beginInsertRows({}, row, row);
        m_items.insert(at, {key, category, delta});
        if (rows)
            endInsertRows();
    }
}

int WordDictionaryCategories::rowOf(const QString &category) const
{
    if (category.isEmpty())
        return 0;
    const QString key = TextTools::canonical(category);
    const auto at = find(key);
    return at != m_items.cend() && at->key == key ? int(at - m_items.cbegin()) + 1 : -1;
}

QStringList WordDictionaryCategories::categories() const
{
    QStringList shown;
    shown.reserve(qsizetype(m_items.size()));
    for (const Item &item : m_items)
        shown.append(item.shown);
    return shown;
}
