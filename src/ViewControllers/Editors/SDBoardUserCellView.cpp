/*
 * Paints one member row from the model's roles: a round avatar, the name above the login, an
 * optional coloured label and an optional remove button at the right. Each delegate has a fixed
 * row height, returned by sizeHint. removeButtonRect is static and shared with the list view, so
 * the area the view tests for a click is the button painted here.
 */
#include "ViewControllers/Editors/SDBoardUserCellView.h"

#include "ViewControllers/Editors/EditorMembersModel.h"

#include <QPainter>
#include <QPainterPath>

namespace velmora {

SDBoardUserCellView::SDBoardUserCellView(int rowHeight, QObject *parent)
    : QStyledItemDelegate(parent)
    , m_rowHeight(rowHeight)
{ }

QSize SDBoardUserCellView::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &) const
{
    // The width follows the view; the height is the fixed row height (40 by default, 46 for the
    // project subclass).
    return QSize(option.rect.width(), m_rowHeight);
}

QRect SDBoardUserCellView::removeButtonRect(const QRect &rowRect)
{
    // A 16×16 square ending 6 pixels before the row's right edge: for right() 299 it spans x 277
    // to 292, centred vertically.
    return QRect(rowRect.right() - 22, rowRect.center().y() - 8, 16, 16);
}

void SDBoardUserCellView::paint(QPainter *painter, const QStyleOptionViewItem &option,
    const QModelIndex &index) const
{
    const QRect r = option.rect;
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setClipRect(r);

    // 26 pixels wide, matching the model's photoSize, placed 6 pixels from the left and centred
    // vertically.
    const QRectF avatar(r.left() + 6, r.center().y() - 13, 26, 26);
    QPainterPath circle;
    circle.addEllipse(avatar);
    const QImage photo = index.data(EditorMembersModel::PhotoRole).value<QImage>();
    // A nested save/restore keeps the circular clip on the avatar only; the text drawn later is
    // clipped just to the row.
    painter->save();
    painter->setClipPath(circle, Qt::IntersectClip);
    if (!photo.isNull()) {
        painter->drawImage(avatar, photo);
    } else {
        // With no photo (not decoded yet, or failed), a grey disc with a white head and shoulders
        // is drawn; the shoulder ellipse extends below the avatar and is cut by the circle clip.
        painter->fillRect(avatar, QColor(0xc8, 0xc8, 0xc8));
        painter->setPen(Qt::NoPen);
        painter->setBrush(Qt::white);
        painter->drawEllipse(QPointF(avatar.center().x(), avatar.top() + 10), 5, 5);
        painter->drawEllipse(QPointF(avatar.center().x(), avatar.bottom() + 3), 10, 9);
    }
    painter->restore();

    const bool removable = index.data(EditorMembersModel::RemoveShownRole).toBool();
    // Text and label stop 28 pixels from the right when the remove button shows, 8 otherwise.
    const int right = r.right() - (removable ? 28 : 8);
    const QString label = index.data(EditorMembersModel::LabelRole).toString();
    QFont small = option.font;
    small.setPixelSize(10);
    const QFontMetrics sm(small);
    // The label's width is its advance plus 4, capped at 90: a 60-pixel label takes 64, a
    // 120-pixel one takes 90 and is elided.
    const int labelWidth = label.isEmpty() ? 0 : std::min(sm.horizontalAdvance(label) + 4, 90);
    const int textLeft = int(avatar.right()) + 8;
    // The text column runs from 8 pixels past the avatar to 4 pixels before the label.
    const int textRight = right - labelWidth - 4;

    QFont titleFont = option.font;
    titleFont.setPixelSize(12);
    painter->setFont(titleFont);
    painter->setPen(QColor(0x22, 0x22, 0x22));
    // The 15-pixel title ends at the row's middle and the 13-pixel login starts there, so the two
    // lines share the centre.
    const QRect titleRect(textLeft, r.top() + r.height() / 2 - 15, textRight - textLeft, 15);
    painter->drawText(titleRect, Qt::AlignLeft | Qt::AlignVCenter,
        QFontMetrics(titleFont).elidedText(index.data().toString(), Qt::ElideRight, titleRect.width()));
    painter->setFont(small);
    painter->setPen(QColor(0x80, 0x80, 0x80));
    const QRect loginRect(textLeft, r.top() + r.height() / 2, textRight - textLeft, 13);
    painter->drawText(loginRect, Qt::AlignLeft | Qt::AlignVCenter,
        sm.elidedText(index.data(EditorMembersModel::LoginRole).toString(), Qt::ElideRight,
            loginRect.width()));
    if (!label.isEmpty()) {
        painter->setPen(QColor(0x22, 0x6f, 0x94));
        painter->drawText(QRect(right - labelWidth, r.top(), labelWidth, r.height()),
            Qt::AlignRight | Qt::AlignVCenter, sm.elidedText(label, Qt::ElideRight, labelWidth));
    }
    if (removable) {
        const QRectF x = removeButtonRect(r);
        painter->setPen(Qt::NoPen);
        painter->setBrush(QColor(0xe5, 0x39, 0x35));
        painter->drawEllipse(x);
        painter->setPen(QPen(Qt::white, 1.6, Qt::SolidLine, Qt::RoundCap));
        painter->drawLine(x.center() + QPointF(-3.5, 0), x.center() + QPointF(3.5, 0));
    }
    painter->setPen(QColor(0xee, 0xee, 0xee));
    // A light separator inset 6 pixels on both sides, on the row's last pixel line.
    painter->drawLine(r.left() + 6, r.bottom(), r.right() - 6, r.bottom());
    painter->restore();
}

} // namespace velmora
