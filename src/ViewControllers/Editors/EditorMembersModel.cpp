/*
 * Holds the member rows as a flat list model and fills PhotoRole lazily. setRows resets the model
 * only when the rows differ, then decodeMissingPhotos sends every photo name not yet known to a
 * worker in one batch. m_decoding keeps a name from being queued twice while its batch runs. The
 * GUI-thread callback moves each result into m_photos, emits dataChanged for the rows using it,
 * then photosArrived. data() reads only this cache, so a photo still on its way shows as a null
 * image.
 */
#include "ViewControllers/Editors/EditorMembersModel.h"

#include "Core/Database/WorkerRead.h"
#include "Core/Files/DataFolder.h"
#include "Core/Files/PhotoThumbnail.h"

#include <QGuiApplication>

namespace velmora {

void EditorMembersModel::setRows(std::vector<Row> rows)
{
    // The defaulted Row comparison covers the cell data, the label and removeShown, so a change to
    // any of them still resets the model.
    if (rows == m_rows)
        return;
    beginResetModel();
    m_rows = std::move(rows);
    endResetModel();
    decodeMissingPhotos();
}

void EditorMembersModel::decodeMissingPhotos()
{
    // Collects each name that is neither decoded, in flight nor already listed, so a person shown
    // on two rows is decoded once.
    QStringList names;
    for (const Row &r : m_rows)
        if (r.data.userImageFile && !m_photos.contains(*r.data.userImageFile)
            && !m_decoding.contains(*r.data.userImageFile) && !names.contains(*r.data.userImageFile))
            names << *r.data.userImageFile;
    if (names.isEmpty())
        return;
    for (const QString &name : names)
        m_decoding.insert(name);
    // The pixel ratio is read here on the GUI thread and captured for the worker, which passes it
    // with photoSize to the loader.
    const qreal ratio = qApp ? qApp->devicePixelRatio() : 1.0;
    runOnWorker(
        this,
        [names, ratio] {
            // The stored names come from synced rows: only a bare name in the data folder is read.
            QHash<QString, QImage> decoded;
            for (const QString &name : names)
                decoded.insert(name, PhotoThumbnail::load(DataFolder::shared(), name, photoSize, ratio));
            return decoded;
        },
        [this](QHash<QString, QImage> decoded) {
            for (auto it = decoded.cbegin(); it != decoded.cend(); ++it) {
                m_decoding.remove(it.key());
                m_photos.insert(it.key(), it.value());
            }
            // The rows may have been replaced since the batch left, so rows are matched by name
            // against the current m_rows; only rows using a decoded photo now are notified.
            for (int i = 0; i < int(m_rows.size()); ++i) {
                const std::optional<QString> &name = m_rows[size_t(i)].data.userImageFile;
                if (name && decoded.contains(*name))
                    Q_EMIT dataChanged(index(i), index(i), { PhotoRole });
            }
            Q_EMIT photosArrived();
        });
}

int EditorMembersModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant EditorMembersModel::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const Row &r = m_rows[size_t(index.row())];
    switch (role) {
    case Qt::DisplayRole:
        return r.data.title;
    case LoginRole:
        return r.data.login;
    case LabelRole:
        return r.label;
    case RemoveShownRole:
        return r.removeShown;
    case Qt::ToolTipRole:
        return r.data.login.toHtmlEscaped();
    case PhotoRole:
        return r.data.userImageFile ? m_photos.value(*r.data.userImageFile) : QImage();
    default:
        return {};
    }
}

} // namespace velmora
