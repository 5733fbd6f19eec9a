#pragma once

#include "Core/Records/SDUserSelectCellData.h"

#include <QAbstractListModel>
#include <QHash>
#include <QImage>
#include <QSet>

#include <functional>
#include <vector>

namespace velmora {

// The member rows of the board and project editors: name, e-mail, photo, the role or leader
// label and whether the row offers a remove button, snapshotted from the editor's rules.
//
// Photos are decoded once per person, on a worker, at the size the row draws them (photoSize
// points): a row shows its photo when it has arrived (dataChanged), and painting never reads a
// file.
class EditorMembersModel : public QAbstractListModel
{
    Q_OBJECT
public:
    enum Role { LoginRole = Qt::UserRole + 1, LabelRole, RemoveShownRole, PhotoRole };
    static constexpr int photoSize = 26;

    struct Row
    {
        SDUserSelectCellData data;
        QString label;
        bool removeShown = false;
        bool operator==(const Row &) const = default;
    };

    using QAbstractListModel::QAbstractListModel;

    // Rows equal to those shown change nothing: an editor following its record sets them again
    // after every stored change, and a reset would blank the list until the view lays it out.
    void setRows(std::vector<Row> rows);
    const Row &row(int i) const { return m_rows[size_t(i)]; }
    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;

Q_SIGNALS:
    // The photos asked for by the last rows have been decoded.
    void photosArrived();

private:
    void decodeMissingPhotos();

    std::vector<Row> m_rows;
    // By stored photo name: decoded (a null image when it did not decode) or on its way.
    QHash<QString, QImage> m_photos;
    QSet<QString> m_decoding;
};

} // namespace velmora
