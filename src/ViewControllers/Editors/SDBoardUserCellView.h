#pragma once

#include <QStyledItemDelegate>

namespace velmora {

// Paints a member row of the board editor (40 points): a round avatar, the name over the
// e-mail, the role label and, where the rules allow, a remove button at the right.
class SDBoardUserCellView : public QStyledItemDelegate
{
    Q_OBJECT
public:
    explicit SDBoardUserCellView(int rowHeight = 40, QObject *parent = nullptr);

    int rowHeight() const { return m_rowHeight; }
    // The remove button of a row, in the row's coordinates.
    static QRect removeButtonRect(const QRect &rowRect);

    void paint(QPainter *painter, const QStyleOptionViewItem &option,
        const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;

private:
    int m_rowHeight;
};

} // namespace velmora
