#include "ViewControllers/Editors/EditorMembersModel.h"

#include "Core/Files/DataFolder.h"

#include <QImage>

namespace velmora {

void EditorMembersModel::setRows(std::vector<Row> rows)
{
    beginResetModel();
    m_rows = std::move(rows);
    endResetModel();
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
        // The stored path comes from synced rows: only a bare name in the data folder is read.
        if (r.data.userImageFile)
            if (const std::optional<QString> path = DataFolder::shared().filePath(*r.data.userImageFile))
                return QImage(*path);
        return QImage();
    default:
        return {};
    }
}

} // namespace velmora
