/*
 * Shows one menu chip as a square button filled with the chip's colour. A click hands the stored
 * chip and its button to the menu's chipClicked, which runs the chip's action.
 */
#include "Controls/MSDMenuItemCollectionViewItem.h"

#include "Controls/MSDButtonWithUid.h"
#include "Controls/MSDMenuContainer.h"
#include "Core/Utils/ColorUtils.h"


namespace velmora {

MSDMenuItemCollectionViewItem::MSDMenuItemCollectionViewItem(QWidget *parent)
    : QWidget(parent)
    , m_button(new MSDButtonWithUid(this))
{
    m_button->setObjectName(QStringLiteral("chip"));
    m_button->setCursor(Qt::PointingHandCursor);
    connect(m_button, &MSDButtonWithUid::clicked, this, [this] {
        // Nothing runs until setChip has stored a chip, nor once the menu is destroyed, because
        // the delegate is held through a QPointer.
        if (m_chip && m_delegate)
            m_delegate->chipClicked(*m_chip, m_button);
    });
}

void MSDMenuItemCollectionViewItem::setChip(const itemCollection &chip, MSDMenuContainer *delegate)
{
    m_chip = chip;
    m_delegate = delegate;
    m_button->uid = chip.uid;
    m_button->color = chip.color.value_or(QStringLiteral("#FFFFFF"));
    // The button closes the menu's window after a click.
    m_button->delegate = delegate;
    const int side = chip.chipSide();
    setFixedSize(side, side);
    m_button->setGeometry(0, 0, side, side);

    const QString colorText = chip.color.value_or(QStringLiteral("#FFFFFF"));
    m_color = ColorUtils::colorFromHex(colorText);
    // A colour text that does not parse leaves the button transparent instead of putting the raw
    // text into the style sheet.
    m_button->setStyleSheet(QStringLiteral("#chip { border: none; border-radius: 5px; background: %1; }")
                                .arg(m_color ? m_color->name() : QStringLiteral("transparent")));
    // Names and addresses come from the server: escaped, so a tooltip never reads them as markup.
    const QString tip = chip.title ? *chip.title : chip.email.value_or(QString());
    setToolTip(tip.isEmpty() ? QString() : QStringLiteral("<qt>%1</qt>").arg(tip.toHtmlEscaped()));
}

} // namespace velmora
