#pragma once
#include <QAbstractListModel>
#include <QList>
#include <QSet>
#include <QUuid>
#include <functional>

#include "Batch/BatchFile.h"

// The batch list, in display order, as an item model. Each edit is announced as the one change it
// is (rows inserted, rows removed, one row changed, reset), so a view keeps its scroll position,
// current row and selection across progress updates.
class BatchFileListModel : public QAbstractListModel
{
    Q_OBJECT
public:
    enum Role {
        IdRole = Qt::UserRole + 1, // QUuid
        StatusRole,                // BatchFileStatus as int
        StatusTextRole,            // the status caption
        CaptionRole,               // the error, or the character count of a completed entry; else empty
        HasErrorRole,              // bool: the caption is an error
    };

    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;

    const QList<BatchFile> &files() const { return m_files; }
    qsizetype completedCount() const { return m_completed; }
    // The row of the entry, looked for at `hint` first; -1 when it is not listed.
    qsizetype indexOf(const QUuid &id, qsizetype hint = 0) const;

    void append(const QList<BatchFile> &files);
    // Removes the entries with these ids; returns how many were listed.
    qsizetype remove(const QSet<QUuid> &ids);
    void clear();
    // Edits the entry in place and announces its row as changed.
    void update(qsizetype row, const std::function<void(BatchFile &)> &change);

private:
    // The caption's character count of each row, kept with the list: counting graphemes of a
    // whole transcript at every paint of a row is too slow.
    static qsizetype characters(const BatchFile &file);

    QList<BatchFile> m_files;
    QList<qsizetype> m_characters;
    qsizetype m_completed = 0;
};
