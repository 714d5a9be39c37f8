#pragma once
#include "SettingsViewModel.h"

#include <QAbstractTableModel>
#include <QHash>
#include <QIcon>
#include <QStringList>
#include <vector>

// The word-dictionary entries of the settings view model as rows of a table, optionally only
// those of one category. It follows each list change as it is announced (an append, one entry
// replaced or removed), so a view keeps its scroll position and current row, and no widget
// exists per entry. Setting the switch column's check state asks the view model, which stores
// the change.
class WordDictionaryModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    enum Column { displayColumn, readingColumn, categoryColumn, promptColumn, enabledColumn, deleteColumn, columnCount_ };

    explicit WordDictionaryModel(SettingsViewModel *vm, QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role) override;

    // Empty: every entry. Otherwise only the entries of exactly that category.
    void setFilterCategory(const QString &category);
    QString filterCategory() const { return m_filter; }
    // The entry shown in a row.
    const WordDictionaryEntry &entry(int row) const;
    qsizetype promptCount() const { return m_vm->wordDictionaryPromptCount(); }

private:
    void follow(const SettingsViewModel::ListEdit &edit);
    bool shows(const WordDictionaryEntry &e) const { return m_filter.isEmpty() || e.category() == m_filter; }
    qsizetype entryIndex(int row) const { return m_filter.isEmpty() ? row : m_rows[std::size_t(row)]; }
    // The row showing the entry at that index, or where it would go.
    int rowAt(qsizetype entryIndex) const;
    void refilter();

    SettingsViewModel *m_vm;
    QString m_filter;
    // With a filter: the indices of the shown entries, ascending. Without one: how many rows the
    // views know of (the list changes before its announcement reaches the model).
    std::vector<qsizetype> m_rows;
    qsizetype m_size = 0;
    // Looked up once: the icon theme lookup is too slow for every cell of every paint.
    mutable QIcon m_checkIcon;
    mutable QIcon m_trashIcon;
};
