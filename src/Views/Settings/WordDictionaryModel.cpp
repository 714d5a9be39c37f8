/*
 * Presents the view model's word-dictionary entries as a six-column table: either every entry, or
 * only those whose category exactly equals the filter. Without a filter a row is an entry index,
 * and m_size counts the rows the views know of. With a filter, m_rows maps each row to an entry
 * index, in ascending order. follow() turns each announced list edit into the matching insert,
 * remove, change or reset, so it must see every edit in order, and only after the list itself has
 * changed. Reads go through entry(), which looks the index up in the live list each time.
 */
#include "WordDictionaryModel.h"

#include "SettingsSymbols.h"

#include <QApplication>
#include <QPalette>

#include <algorithm>

WordDictionaryModel::WordDictionaryModel(SettingsViewModel *vm, QObject *parent) : QAbstractTableModel(parent), m_vm(vm)
{
    connect(m_vm, &SettingsViewModel::wordDictionaryEntriesEdited, this, &WordDictionaryModel::follow);
    // refilter() fills m_size or m_rows before any view asks for rows; no reset is needed, since
    // no view is attached yet.
    refilter();
}

int WordDictionaryModel::rowCount(const QModelIndex &parent) const
{
    if (parent.isValid())
        return 0;
    // Unfiltered, the count is m_size rather than the live list's size, because the list may
    // already hold an edit that follow() has not yet announced to the views.
    return int(m_filter.isEmpty() ? m_size : qsizetype(m_rows.size()));
}

int WordDictionaryModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : columnCount_;
}

const WordDictionaryEntry &WordDictionaryModel::entry(int row) const
{
    return m_vm->wordDictionaryEntries().at(entryIndex(row));
}

QVariant WordDictionaryModel::data(const QModelIndex &index, int role) const
{
    // The last test catches a row the views still know but whose entry the list has already lost,
    // as between a removal and its announcement.
    if (!index.isValid() || index.row() >= rowCount() || entryIndex(index.row()) >= m_vm->wordDictionaryEntries().size())
        return {};
    const WordDictionaryEntry &e = entry(index.row());
    switch (role) {
    case Qt::DisplayRole:
        switch (index.column()) {
        case displayColumn: return e.display();
        case readingColumn: return e.reading();
        case categoryColumn: return e.category();
        default: return {};
        }
    case Qt::ToolTipRole:
        if (index.column() == deleteColumn)
            return tr("Delete");
        return {};
    case Qt::DecorationRole:
        if (index.column() == promptColumn && e.useAsPrompt()) {
            // Icons are fetched on first use and cached in mutable members, since data() is const.
            if (m_checkIcon.isNull())
                m_checkIcon = SettingsSymbols::icon(QStringLiteral("checkmark"));
            return m_checkIcon;
        }
        if (index.column() == deleteColumn) {
            if (m_trashIcon.isNull())
                m_trashIcon = SettingsSymbols::icon(QStringLiteral("trash"));
            return m_trashIcon;
        }
        return {};
    case Qt::CheckStateRole:
        if (index.column() == enabledColumn)
            return e.isEnabled() ? Qt::Checked : Qt::Unchecked;
        return {};
    case Qt::ForegroundRole: {
        // a switched-off entry is drawn at half strength on a faint background
        QColor text = QApplication::palette().color(index.column() == displayColumn ? QPalette::Text
                                                                                     : QPalette::PlaceholderText);
        if (!e.isEnabled())
            text.setAlphaF(text.alphaF() * 0.5f);
        return text;
    }
    case Qt::BackgroundRole:
        if (!e.isEnabled()) {
            QColor faint = QApplication::palette().color(QPalette::Text);
            faint.setAlphaF(0.03f);
            return faint;
        }
        return {};
    case Qt::TextAlignmentRole:
        // The prompt, switch and delete columns hold a mark rather than text, and all columns from
        // promptColumn on are centred.
        return index.column() >= promptColumn ? int(Qt::AlignCenter) : int(Qt::AlignLeft | Qt::AlignVCenter);
    default:
        return {};
    }
}

QVariant WordDictionaryModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    switch (section) {
    case displayColumn: return tr("Display");
    case readingColumn: return tr("Reading");
    case categoryColumn: return tr("Category");
    case promptColumn: return tr("Bias");
    // The switch and delete columns have blank titles.
    default: return QString();
    }
}

bool WordDictionaryModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (!index.isValid() || index.column() != enabledColumn || role != Qt::CheckStateRole)
        return false;
    WordDictionaryEntry changed = entry(index.row());
    changed.setEnabled(value.value<Qt::CheckState>() == Qt::Checked);
    // the view model announces the change back, which updates the row
    m_vm->updateWordDictionaryEntry(changed);
    // True is returned without emitting dataChanged here; the repaint comes from follow()'s
    // replace case.
    return true;
}

void WordDictionaryModel::setFilterCategory(const QString &category)
{
    // Compared exactly, as refilter() compares, so spellings that differ only in normalisation are
    // different filters.
    if (category == m_filter)
        return;
    beginResetModel();
    m_filter = category;
    refilter();
    endResetModel();
}

void WordDictionaryModel::refilter()
{
    m_rows.clear();
    const QList<WordDictionaryEntry> &all = m_vm->wordDictionaryEntries();
    m_size = all.size();
    if (m_filter.isEmpty())
        return;
    // Indices are pushed in ascending order, which the binary search in rowAt() relies on.
    for (qsizetype i = 0; i < all.size(); ++i) {
        if (all.at(i).category() == m_filter)
            m_rows.push_back(i);
    }
}

int WordDictionaryModel::rowAt(qsizetype index) const
{
    if (m_filter.isEmpty())
        return int(index);
    // With m_rows {2, 5, 9}, entry 5 gives row 1, and entry 6 gives row 2, where it would be
    // inserted.
    return int(std::lower_bound(m_rows.cbegin(), m_rows.cend(), index) - m_rows.cbegin());
}

void WordDictionaryModel::follow(const SettingsViewModel::ListEdit &edit)
{
    const QList<WordDictionaryEntry> &all = m_vm->wordDictionaryEntries();
    switch (edit.kind) {
    case SettingsViewModel::ListEdit::reset:
        beginResetModel();
        refilter();
        endResetModel();
        return;
    case SettingsViewModel::ListEdit::append: {
        std::vector<qsizetype> shown;
        // Appended entries lie past every known index, so their rows go at the end and m_rows
        // stays ascending.
        for (qsizetype i = edit.first; i < edit.first + edit.count; ++i) {
            if (shows(all.at(i)))
                shown.push_back(i);
        }
        if (shown.empty())
            return;
        const int row = rowCount();
        beginInsertRows({}, row, row + int(shown.size()) - 1);
        if (m_filter.isEmpty())
            m_size += qsizetype(shown.size());
        else
            m_rows.insert(m_rows.end(), shown.cbegin(), shown.cend());
        endInsertRows();
        return;
    }
    case SettingsViewModel::ListEdit::replace: {
        const int row = rowAt(edit.first);
        // Unfiltered, every entry is shown; filtered, the entry was shown only if the row rowAt()
        // found holds exactly its index.
        const bool wasShown = m_filter.isEmpty() || (std::size_t(row) < m_rows.size() && m_rows[std::size_t(row)] == edit.first);
        const bool isShown = shows(all.at(edit.first));
        if (wasShown && isShown) {
            emit dataChanged(index(row, 0), index(row, columnCount_ - 1));
        } else if (wasShown) {
            beginRemoveRows({}, row, row);
            m_rows.erase(m_rows.begin() + row);
            endRemoveRows();
        } else if (isShown) {
            // Inserting at rowAt()'s position keeps m_rows ascending.
            beginInsertRows({}, row, row);
            m_rows.insert(m_rows.begin() + row, edit.first);
            endInsertRows();
        }
        return;
    }
    case SettingsViewModel::ListEdit::remove: {
        // the list has already lost the entry: rows after it move up one place
        const int row = rowAt(edit.first);
        const bool wasShown = m_filter.isEmpty() || (std::size_t(row) < m_rows.size() && m_rows[std::size_t(row)] == edit.first);
        if (wasShown)
            beginRemoveRows({}, row, row);
        if (m_filter.isEmpty()) {
            m_size -= edit.count;
        } else {
            if (wasShown)
                m_rows.erase(m_rows.begin() + row);
            // Every index from this row on lies after the removed entry, whether or not that entry
            // was shown, so each drops by the removed count; for example, {2, 5, 9} with entry 5
            // removed becomes {2, 8}.
            for (std::size_t i = std::size_t(row); i < m_rows.size(); ++i)
                m_rows[i] -= edit.count;
        }
        if (wasShown)
            endRemoveRows();
        return;
    }
    }
}
