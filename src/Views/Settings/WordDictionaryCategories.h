#pragma once
#include "Models/WordDictionaryEntry.h"

#include <QAbstractListModel>
#include <QFutureWatcher>
#include <QList>
#include <QString>
#include <QStringList>
#include <vector>

// The items of the dictionary tab's category picker: "All", then the distinct non-empty
// categories of all entries, sorted by code point after canonical normalisation (canonically
// equal spellings are one category, shown as first met). It is kept by counting: each edit of
// an entry changes one category's count, and a category that appears or goes is one row
// inserted or removed, so an edit costs the same whatever the number of categories.
//
// A new list of more than countedAtOnce entries is counted on a worker thread, so that opening
// the window does not wait for it: until the count lands the items stay as they were, and the
// edits made meanwhile are applied to the count when it lands.
class WordDictionaryCategories : public QAbstractListModel
{
    Q_OBJECT
public:
    // The value of an item (the category, empty for "All"); the shown text is Qt::DisplayRole.
    static constexpr int valueRole = Qt::UserRole;
    static constexpr qsizetype countedAtOnce = 20000;

    explicit WordDictionaryCategories(QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;

    // Counts the categories of all entries anew (the model is reset when the count is there).
    void reset(const QList<WordDictionaryEntry> &entries);
    // One more (delta +1) or one fewer (-1) entry of the category.
    void count(const QString &category, int delta);
    // The categories of entries added at once (an import): merged in one pass.
    void countAdded(const QList<WordDictionaryEntry> &added);
    // Whether a count of a large list is still under way.
    bool isCounting() const { return m_counting; }

    // The row of a category's item (canonically equal spellings find it); 0 ("All") for the
    // empty category, -1 when no entry has it.
    int rowOf(const QString &category) const;
    // The categories, in picker order (without "All").
    QStringList categories() const;
    qsizetype categoryCount() const { return qsizetype(m_items.size()); }

    struct Item
    {
        QString key;   // canonical (NFC) form, the sort key
        QString shown; // the spelling first met
        qsizetype count = 0;
    };

private:
    static QList<Item> counted(const QList<WordDictionaryEntry> &entries);
    QList<Item>::iterator find(const QString &key);
    QList<Item>::const_iterator find(const QString &key) const;
    // Applies one change to the items; `rows` tells the views of a row inserted or removed.
    void apply(const QString &category, int delta, bool rows);
    void land();

    QList<Item> m_items;
    QFutureWatcher<QList<Item>> m_countRun;
    bool m_counting = false;
    // edits made while a count is under way
    std::vector<std::pair<QString, int>> m_pending;
};

// moved as bytes: an insertion or removal in a list of many categories is one memmove
Q_DECLARE_TYPEINFO(WordDictionaryCategories::Item, Q_RELOCATABLE_TYPE);
