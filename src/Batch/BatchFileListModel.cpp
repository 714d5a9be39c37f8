/*
 * Serves a flat list over m_files. The parallel list m_characters caches each row's character
 * count, and m_completed counts completed entries. append, remove, clear and update keep all three
 * in step and send Qt's model signals.
 */
#include "Batch/BatchFileListModel.h"

#include <QCoreApplication>

#include "Models/TextTools.h"

int BatchFileListModel::rowCount(const QModelIndex &parent) const
{
    // A valid parent has no children in a flat list.
    return parent.isValid() ? 0 : int(m_files.size());
}

QVariant BatchFileListModel::data(const QModelIndex &index, int role) const
{
    // Rejects invalid indices, indices with a parent and rows out of range.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const BatchFile &file = m_files[index.row()];
    switch (role) {
    case Qt::DisplayRole:
    case Qt::ToolTipRole:
        return file.fileName();
    case IdRole:
        return file.id;
    case StatusRole:
        return int(file.status);
    case StatusTextRole:
        return BatchFile::displayName(file.status);
    case CaptionRole:
        // An error message is shown in preference to the character count.
        if (file.errorMessage)
            return *file.errorMessage;
        if (file.status == BatchFileStatus::completed)
            return QCoreApplication::translate("BatchProcessingView", "%1 characters").arg(m_characters[index.row()]);
        return QString();
    case HasErrorRole:
        return file.errorMessage.has_value();
    default:
        return {};
    }
}

qsizetype BatchFileListModel::characters(const BatchFile &file)
{
    // An entry that is not completed counts 0 characters.
    if (file.status != BatchFileStatus::completed)
        return 0;
    return TextTools::characterCount(file.transcription.value_or(QString()));
}

QHash<int, QByteArray> BatchFileListModel::roleNames() const
{
    QHash<int, QByteArray> names = QAbstractListModel::roleNames();
    names.insert(IdRole, "id");
    names.insert(StatusRole, "status");
    names.insert(StatusTextRole, "statusText");
    names.insert(CaptionRole, "caption");
    names.insert(HasErrorRole, "hasError");
    return names;
}

qsizetype BatchFileListModel::indexOf(const QUuid &id, qsizetype hint) const
{
    // The hint costs one comparison when the row has not moved. Otherwise every row is scanned,
    // and -1 means the id is absent.
    if (hint >= 0 && hint < m_files.size() && m_files[hint].id == id)
        return hint;
    for (qsizetype i = 0; i < m_files.size(); ++i) {
        if (m_files[i].id == id)
            return i;
    }
    return -1;
}

void BatchFileListModel::append(const QList<BatchFile> &files)
{
    if (files.isEmpty())
        return;
    // With 3 rows and 2 new entries, rows 3 to 4 are announced.
    beginInsertRows({}, int(m_files.size()), int(m_files.size() + files.size() - 1));
    m_files.append(files);
    for (const BatchFile &file : files) {
        m_characters.append(characters(file));
        // The comparison adds 1 for a completed entry and 0 otherwise.
        m_completed += file.status == BatchFileStatus::completed;
    }
    endInsertRows();
}

qsizetype BatchFileListModel::remove(const QSet<QUuid> &ids)
{
    qsizetype removed = 0;
    // From the end, one contiguous run of rows at a time.
    for (qsizetype last = m_files.size() - 1; last >= 0; --last) {
        if (!ids.contains(m_files[last].id))
            continue;
        qsizetype first = last;
        while (first > 0 && ids.contains(m_files[first - 1].id))
            --first;
        beginRemoveRows({}, int(first), int(last));
        for (qsizetype i = first; i <= last; ++i)
            m_completed -= m_files[i].status == BatchFileStatus::completed;
        m_files.remove(first, last - first + 1);
        m_characters.remove(first, last - first + 1);
        endRemoveRows();
        removed += last - first + 1;
        // Row first - 1 is known not to be removed, so the next --last steps over it safely.
        last = first;
    }
    return removed;
}

void BatchFileListModel::clear()
{
    if (m_files.isEmpty())
        return;
    // A reset makes views drop every row at once rather than per range.
    beginResetModel();
    m_files.clear();
    m_characters.clear();
    m_completed = 0;
    endResetModel();
}

// row must be a valid row. The old status is taken out of m_completed before change and the new
// one added after, so processing to completed adds 1.
void BatchFileListModel::update(qsizetype row, const std::function<void(BatchFile &)> &change)
{
    BatchFile &file = m_files[row];
    m_completed -= file.status == BatchFileStatus::completed;
    change(file);
    m_characters[row] = characters(file);
    m_completed += file.status == BatchFileStatus::completed;
    const QModelIndex at = index(int(row));
    // The whole row is reported as changed, because change may touch any field.
    emit dataChanged(at, at);
}
