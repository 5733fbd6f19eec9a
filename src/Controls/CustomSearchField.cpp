#include "Controls/CustomSearchField.h"

#include <QAction>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QPointer>

namespace velmora {

namespace {

// A 16-point magnifier in both densities, drawn rather than shipped so it follows the palette.
QIcon magnifierIcon(const QColor &color)
{
    QIcon icon;
    for (const qreal ratio : {1.0, 2.0}) {
        QPixmap pixmap(QSize(16, 16) * ratio);
        pixmap.setDevicePixelRatio(ratio);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(color, 1.5, Qt::SolidLine, Qt::RoundCap));
        painter.drawEllipse(QRectF(2.5, 2.5, 8, 8));
        painter.drawLine(QPointF(9.5, 9.5), QPointF(13.5, 13.5));
        painter.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}

} // namespace

CustomSearchField::CustomSearchField(QWidget *parent)
    : QLineEdit(parent)
{
    addAction(magnifierIcon(palette().color(QPalette::PlaceholderText)),
        QLineEdit::LeadingPosition);
    setClearButtonEnabled(true);
    connect(this, &QLineEdit::textEdited, this, [this] {
        if (changeHandler)
            changeHandler();
    });
    // The clear button counts as an edit by the user: Qt reports it through textEdited too.
}

void CustomSearchField::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        if (keyReturnResponder)
            keyReturnResponder();
        event->accept();
        return;
    }
    QLineEdit::keyPressEvent(event);
}

void CustomSearchField::focusOutEvent(QFocusEvent *event)
{
    if (event->reason() != Qt::PopupFocusReason && resignResponder) {
        const QPointer<CustomSearchField> alive(this);
        resignResponder();
        if (!alive)
            return;
    }
    QLineEdit::focusOutEvent(event);
}

} // namespace velmora
