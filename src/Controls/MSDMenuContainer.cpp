#include "Controls/MSDMenuContainer.h"

#include "Controls/MSDCustomTextField.h"
#include "Controls/MSDPopover.h"
#include "Controls/Palette.h"
#include "Controls/SDMenuRowView.h"
#include "Core/Utils/ImageUtils.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QLabel>
#include <QTextBoundaryFinder>
#include <QTimer>

#include <cmath>

namespace velmora {

namespace {

const QString noTitleText = QStringLiteral("error");
const QString defaultSenderTitle = QStringLiteral("Default");

// User-perceived characters: an accented letter or an emoji counts once.
int graphemeCount(const QString &text)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int count = 0;
    while (finder.toNextBoundary() != -1)
        ++count;
    return count;
}

QColor disabledTitleColor()
{
    return QColor(0xAA, 0xAA, 0xAA);
}

} // namespace

MSDMenuContainer::MSDMenuContainer(QWidget *parent)
    : QWidget(parent)
    , m_exampleTextField(new MSDCustomTextField(QString(), this))
{
    m_exampleTextField->hide();
}

void MSDMenuContainer::setItems(const QList<menuItem> &items)
{
    if (!m_loaded)
        m_items = items;
}

QFont MSDMenuContainer::titleFont() const
{
    QFont font = this->font();
    font.setPixelSize(12);
    return font;
}

QSize MSDMenuContainer::sizeHint() const
{
    const_cast<MSDMenuContainer *>(this)->loadView();
    return m_menuSize;
}

void MSDMenuContainer::loadView()
{
    if (m_loaded)
        return;
    m_loaded = true;

    int height = verticalPadding;
    bool anyAttachments = false;
    bool anyTextField = false;
    bool anyTitle = false;
    qreal widest = 0;
    m_exampleTextField->setFont(titleFont());
    for (const menuItem &item : m_items) {
        height += cellStyleHeight(item.cellStyle);
        anyAttachments |= item.cellStyle == CELLSTYLE::ATTACHEMENTS;
        anyTextField |= item.cellStyle == CELLSTYLE::TEXTFIELD;
        // Every title is measured: the one with the most characters is not always the widest
        // ("Ш" against "i"), and a narrower menu would cut the wider title off.
        if (item.title && graphemeCount(*item.title) > 0) {
            anyTitle = true;
            widest = std::max(widest, m_exampleTextField->bestwidth(*item.title, 18));
        }
    }
    int width = m_width;
    if (anyTitle)
        width = int(std::ceil(widest)) + titlePadding;
    if (anyAttachments)
        width = std::max(width, minimumWidthWithChips);
    if (anyTextField)
        width = std::max(width, minimumWidthWithTextField);
    for (int index = 0; index < m_items.size(); ++index)
        m_rows.append(buildRow(index));
    // A text field shows its hint and its first text whole: a field too narrow for them scrolls
    // them off its left edge or cuts them, as a longer language's hint would be.
    for (int index = 0; index < m_items.size(); ++index) {
        const menuItem &item = m_items.at(index);
        if (item.cellStyle != CELLSTYLE::TEXTFIELD)
            continue;
        for (const std::optional<QString> &text : { item.textFieldPlaceholder, item.textFieldString })
            if (text)
                width = std::max(width, m_rows.at(index)->widthShowingFieldText(*text));
    }
    m_menuSize = QSize(width, height);
    resize(m_menuSize);
    layoutRows();
    if (popover)
        popover->setContentSize(m_menuSize);
}

SDMenuRowView *MSDMenuContainer::buildRow(int index)
{
    const menuItem &item = m_items.at(index);
    auto *row = new SDMenuRowView(this);
    row->delegate = this;
    row->l_title()->setFont(titleFont());
    connect(row, &SDMenuRowView::clicked, this, [this, index] { rowClicked(index); });

    if (item.cellStyle == CELLSTYLE::SEPARATOR) {
        row->l_title()->hide();
        row->iv_imageCell()->hide();
        row->v_attach()->hide();
        row->separator()->show();
        return row;
    }

    row->l_title()->setText(item.title.value_or(noTitleText));
    row->setLeftTitle(30);
    row->separator()->hide();
    const QColor titleColor = item.isEnable ? Palette::titleMenuEnableItem()
                                            : disabledTitleColor();
    row->setTitleColor(titleColor);
    row->isEnable = item.isEnable;

    if (item.varParametr) {
        row->setImage(SDMenuRowView::checkBoxImage(*item.varParametr));
    } else if (!item.image.isNull()) {
        row->setImage(ImageUtils::replaceMaskWithColor(item.image, titleColor));
        row->iv_imageCell()->show();
    } else {
        row->iv_imageCell()->hide();
        row->setLeftTitle(10);
    }

    if (item.attachments) {
        row->setItemsCollection(*item.attachments, item.cellStyle == CELLSTYLE::RESSIGN ? 1 : 3);
        row->v_attach()->show();
    } else {
        row->v_attach()->hide();
    }

    if (item.cellStyle == CELLSTYLE::TEXTFIELD) {
        row->v_textFieldForData()->show();
        MSDCustomTextField *field = row->textFieldForData();
        field->setText(item.textFieldString.value_or(QString()));
        // A hint is shown, never held: Return on an untouched field reports no text.
        field->setPlaceholderText(item.textFieldPlaceholder.value_or(QString()));
        // The field takes the keyboard as soon as the menu shows, its initial text selected, so
        // the first key typed replaces it instead of joining it.
        QTimer::singleShot(0, field, [field] {
            field->setFocus(Qt::PopupFocusReason);
            field->selectAll();
        });
        field->endEditing_handler = [menu = QPointer<MSDMenuContainer>(this), index](
                                        std::optional<qreal>, std::optional<QString> text) {
            if (menu)
                menu->textFieldReturn(index, text.value_or(QString()));
        };
        if (item.textFieldMade)
            item.textFieldMade(field);
    } else {
        row->v_textFieldForData()->hide();
    }
    return row;
}

void MSDMenuContainer::layoutRows()
{
    int y = verticalPadding / 2;
    for (int index = 0; index < m_rows.size(); ++index) {
        const int rowHeight = cellStyleHeight(m_items.at(index).cellStyle);
        m_rows.at(index)->setGeometry(0, y, width(), rowHeight);
        y += rowHeight;
    }
}

void MSDMenuContainer::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    layoutRows();
}

void MSDMenuContainer::rowClicked(int row)
{
    if (row < 0 || row >= m_items.size())
        return;
    const menuItem &item = m_items.at(row);
    const bool selectable = item.isEnable && !(item.attachments && !item.attachments->isEmpty());
    if (!selectable || item.cellStyle == CELLSTYLE::TEXTFIELD || !item.selector)
        return;
    MenuSender sender;
    sender.title = item.title.value_or(defaultSenderTitle);
    sender.rect = m_rows.value(row) ? m_rows.value(row)->geometry() : QRect();
    dispatch(item.selector, item.targetClass, sender, item.closeIfAction.value_or(false), row);
}

void MSDMenuContainer::textFieldReturn(int row, const QString &text)
{
    if (row < 0 || row >= m_items.size())
        return;
    const menuItem &item = m_items.at(row);
    if (!item.selector)
        return;
    MenuSender sender;
    sender.title = text.isEmpty() ? defaultSenderTitle : text;
    sender.source = this;
    sender.rect = m_rows.value(row) ? m_rows.value(row)->geometry() : QRect();
    dispatch(item.selector, item.targetClass, sender, item.closeIfAction.value_or(false), -1);
}

void MSDMenuContainer::chipClicked(const itemCollection &chip, QAbstractButton *button)
{
    MenuSender sender;
    sender.title = chip.title.value_or(QString());
    sender.uid = chip.uid.value_or(QString());
    sender.color = chip.color.value_or(QStringLiteral("#FFFFFF"));
    sender.source = button;
    dispatch(chip.selector, chip.targetClass, sender, true, -1);
}

void MSDMenuContainer::dispatch(const MenuAction &action, QObject *target,
    const MenuSender &sender, bool closeAfter, int refreshRow)
{
    // After the click or key has been handled completely: the action may close or replace the
    // screen that shows this menu. The queued call belongs to the action's owner, so it is
    // dropped with the owner; it does not belong to the menu, whose window a chip closes itself
    // and which may go before the action runs.
    if (action && target)
        QTimer::singleShot(0, target, [action, sender] { action(sender); });
    // Posted after the action, so the menu closes once the action has run.
    QTimer::singleShot(0, this, [this, closeAfter, refreshRow] {
        if (closeAfter && popover)
            popover->closePopover(nullptr);
        if (refreshRow >= 0 && refreshRow < m_rows.size())
            m_rows.at(refreshRow)->refreshHover();
    });
}

} // namespace velmora
