/*
 * Paints check-list rows and runs their name editors, sending each finished edit to TaskPanelLogic
 * instead of writing to the model. sizeHint measures each name with one hidden text field in the
 * entry font. createEditor builds a typing session and a once-only finish closure for each editor
 * and stores them in m_open, keyed by the editor, until the editor is destroyed; endTyping walks
 * that table. Clicks on the status picture or the add row are consumed and acted on later through
 * queued calls.
 */
#include "ViewControllers/Task/CheckListDelegate.h"

#include "Controls/MSDCustomTextField.h"
#include "Controls/Palette.h"
#include "ViewControllers/Task/CheckListModel.h"
#include "ViewControllers/Task/TaskPanelConstants.h"
#include "ViewControllers/Task/TaskPanelIcons.h"
#include "ViewControllers/Task/TaskPanelLogic.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPersistentModelIndex>

#include <cmath>
#include <memory>

namespace velmora {

namespace {

namespace C = TaskPanelConstants;

// Left margins inside a row: the status picture starts 4 pixels in, the name 32.
constexpr int kIconLeft = 4;
constexpr int kTextLeft = 32;

QFont checkListEntryFont()
{
    QFont font;
    font.setPixelSize(C::kCheckListFontSize);
    return font;
}

// Created on the first call and reused for every later measurement.
MSDCustomTextField &checkListMeasuringField()
{
    static MSDCustomTextField *field = [] {
        auto *f = new MSDCustomTextField;
        f->setFont(checkListEntryFont());
        return f;
    }();
    return *field;
}

} // namespace

CheckListDelegate::CheckListDelegate(TaskPanelLogic &logic, QObject *parent)
    : QStyledItemDelegate(parent)
    , m_logic(&logic)
{ }

QRect CheckListDelegate::statusRect(const QRect &row)
{
    // Centres the picture vertically: a 40-pixel row with a 32-pixel picture puts its top 4 pixels
    // below the row's top.
    return QRect(row.left() + kIconLeft, row.top() + (row.height() - C::kCheckListIconSize) / 2,
        C::kCheckListIconSize, C::kCheckListIconSize);
}

QRect CheckListDelegate::textRect(const QRect &row)
{
    // Runs from 32 pixels in to 4 pixels short of the right edge: a 300-wide row gives a 264-wide
    // text area.
    return QRect(row.left() + kTextLeft, row.top(), row.width() - kTextLeft - 4, row.height());
}

QSize CheckListDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    // Before layout the row's width can be 0, so 200 is used until a real width is known.
    const int width = option.rect.width() > 0 ? option.rect.width() : 200;
    if (index.data(CheckListModel::AddRowRole).toBool())
        return QSize(width, C::kCheckListAddRowHeight);
    const QVariant name = index.data(Qt::DisplayRole);
    const QString text = name.isValid() ? name.toString() : QStringLiteral("ERROR CHECKLIST NAME");
    // Without panelWidth the inset is added and taken away again, so the row's own width is the
    // measure; any result under 40 becomes 40.
    const int measure = std::max(40, (panelWidth ? panelWidth() : width + C::kCheckListTextInset)
            - C::kCheckListTextInset);
    // An empty name is measured as one space, so the row still gets one line's height.
    const qreal height = checkListMeasuringField().bestheight(text.isEmpty() ? QStringLiteral(" ") : text,
        measure);
    return QSize(width, int(std::ceil(height)) + C::kCheckListRowExtra);
}

void CheckListDelegate::paint(
    QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    const QRect row = option.rect;
    if (index.data(CheckListModel::AddRowRole).toBool()) {
        QFont font;
        font.setPixelSize(C::kButtonFontSize);
        painter->setFont(font);
        const QString title = index.data(Qt::DisplayRole).toString();
        const int width = painter->fontMetrics().horizontalAdvance(title) + 24;
        // Half-pixel offsets put the 1-pixel antialiased border on whole pixels; the button is the
        // title's width plus 24, and 9 pixels shorter than the row.
        const QRectF button(row.left() + kTextLeft - 0.5, row.top() + 4.5, width, row.height() - 9);
        painter->setPen(QPen(QColor(0xC0, 0xC0, 0xC0), 1));
        painter->setBrush(Qt::NoBrush);
        painter->drawRoundedRect(button, C::kButtonCornerRadius, C::kButtonCornerRadius);
        painter->setPen(Palette::titleTagTaskMVC());
        painter->drawText(button, Qt::AlignCenter, title);
        painter->restore();
        return;
    }
    const bool done = index.data(CheckListModel::DoneRole).toBool();
    TaskPanelIcons::paint(*painter, done ? QStringLiteral("status_1-32") : QStringLiteral("status_0-32"),
        QRectF(statusRect(row)));
    QFont font = checkListEntryFont();
    font.setStrikeOut(done);
    painter->setFont(font);
    painter->setPen(done ? C::doneEntryColour() : option.palette.color(QPalette::Text));
    // Leaves 5 pixels above and below and 2 on the left, so the wrapped name clears the row's
    // edges.
    const QRect text = textRect(row).adjusted(2, 5, 0, -5);
    painter->drawText(text, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextWordWrap,
        index.data(Qt::DisplayRole).toString());
    painter->restore();
}

QWidget *CheckListDelegate::createEditor(
    QWidget *parent, const QStyleOptionViewItem &, const QModelIndex &index) const
{
    auto *editor = new MSDCustomTextField(QString(), parent);
    editor->setFont(checkListEntryFont());
    editor->setFrame(false);
    editor->keyReturnWasDown = true;
    // One report per editor, against the entry (its id) and the task it was opened for: the
    // click that ends the typing may show another task first, and rows may come and go above it.
    const quint64 id = index.data(CheckListModel::IdRole).toULongLong();
    const QString taskUid = m_logic && m_logic->task() ? m_logic->task()->uid() : QString();
    auto typing = std::make_shared<TypingSession>(QStringLiteral("task"), QStringLiteral("checkList"));
    QPointer<MSDCustomTextField> field(editor);
    typing->display = [field](const QString &text) {
        if (field)
            field->setText(text);
    };
    // Shared by every copy of finish (the three handlers and the one in m_open), so whichever
    // fires first reports and later calls return at once.
    auto reported = std::make_shared<bool>(false);
    QPointer<TaskPanelLogic> logic = m_logic;
    auto *self = const_cast<CheckListDelegate *>(this);
    if (logic)
        logic->setCheckListEditing(id);
    // Ends the typing at once, for the task it was typed for, whatever comes next (also when
    // the program quits now); Escape removes the row after the editor's own event.
    auto finish = [self, reported, logic, field, typing, taskUid, id](
                      std::optional<TypingSession::Cause> cause, const QString &text) {
        if (*reported)
            return;
        *reported = true;
        // Emitted only while the field still exists, since it may already be destroyed.
        if (field)
            Q_EMIT self->closeEditor(field, QAbstractItemDelegate::NoHint);
        if (!cause) {
            typing->cancel();
            QMetaObject::invokeMethod(
                self,
                [logic, taskUid, id] {
                    if (logic)
                        logic->checkListCancel(taskUid, id);
                },
                Qt::QueuedConnection);
            return;
        }
        // Return and focus loss end the session with their cause; the last argument is true only
        // for Return.
        const std::optional<TypingSession::End> end = typing->end(*cause);
        if (logic)
            logic->checkListEntryEnded(taskUid, id, text, end, *cause == TypingSession::Cause::Return);
    };
    // Recorded per editor so setEditorData and endTyping can find its session and finish.
    self->m_open.insert(editor, Open { typing, finish, field });
    // Removes the entry when the editor is destroyed; the raw pointer is used only as the key.
    connect(editor, &QObject::destroyed, self, [self, editor] { self->m_open.remove(editor); });
    // Each change's text goes to the session; a missing text counts as empty.
    editor->change_handler = [typing](std::optional<qreal>, std::optional<QString> text) {
        typing->typed(text.value_or(QString()));
    };
    editor->endEditing_handler = [finish](std::optional<qreal>, std::optional<QString> text) {
        finish(TypingSession::Cause::Return, text.value_or(QString()));
    };
    editor->resign_handler = [finish](std::optional<qreal>, std::optional<QString> text) {
        finish(TypingSession::Cause::FocusLost, text.value_or(QString()));
    };
    editor->cancelEditing_handler = [finish] { finish(std::nullopt, QString()); };
    return editor;
}

void CheckListDelegate::setEditorData(QWidget *editor, const QModelIndex &index) const
{
    // The entry as it is now (a sync renamed it): shown until the user types.
    const std::shared_ptr<TypingSession> typing = m_open.value(editor).typing;
    // Shows nothing when no task is loaded or the editor is not in m_open.
    if (typing && m_logic && m_logic->task())
        typing->show(m_logic->task()->uid(), index.data(Qt::EditRole).toString(),
            index.data(CheckListModel::OriginRole));
}

void CheckListDelegate::endTyping(TypingSession::Cause cause)
{
    // A copy: ending closes editors, which leave the list when they go.
    const QHash<QObject *, Open> open = m_open;
    // finish is skipped for editors whose field is already gone.
    for (const Open &editor : open)
        if (editor.finish && editor.field)
            editor.finish(cause, editor.field->text());
}

void CheckListDelegate::setModelData(QWidget *, QAbstractItemModel *, const QModelIndex &) const
{
    // The logic stores names from the editor's own reports.
}

void CheckListDelegate::updateEditorGeometry(
    QWidget *editor, const QStyleOptionViewItem &option, const QModelIndex &) const
{
    // Keeps the editor 3 pixels inside the text area at the top and bottom.
    editor->setGeometry(textRect(option.rect).adjusted(0, 3, 0, -3));
}

bool CheckListDelegate::editorEvent(QEvent *event, QAbstractItemModel *model,
    const QStyleOptionViewItem &option, const QModelIndex &index)
{
    // Only presses, releases and double clicks are handled here; other events go to the base
    // delegate.
    if (event->type() != QEvent::MouseButtonRelease && event->type() != QEvent::MouseButtonPress
        && event->type() != QEvent::MouseButtonDblClick)
        return QStyledItemDelegate::editorEvent(event, model, option, index);
    auto *mouse = static_cast<QMouseEvent *>(event);
    // Other buttons, or a missing logic, leave the event to the view.
    if (mouse->button() != Qt::LeftButton || !m_logic)
        return false;
    const bool addRow = index.data(CheckListModel::AddRowRole).toBool();
    const bool onStatus = !addRow && statusRect(option.rect).contains(mouse->position().toPoint());
    if (!addRow && !onStatus) {
        // A click on an editable name opens its editor.
        if (event->type() == QEvent::MouseButtonRelease && (index.flags() & Qt::ItemIsEditable))
            if (auto *view = qobject_cast<QAbstractItemView *>(const_cast<QWidget *>(option.widget))) {
                QPointer<QAbstractItemView> target(view);
                const QPersistentModelIndex entry(index);
                // Queued so the edit starts after the view has finished with the release; the
                // QPointer and persistent index make it do nothing if the view or row is gone by
                // then.
                QMetaObject::invokeMethod(
                    this,
                    [target, entry] {
                        if (target && entry.isValid())
                            target->edit(entry);
                    },
                    Qt::QueuedConnection);
            }
        // false lets the view handle the click on the name itself.
        return false;
    }
    if (event->type() == QEvent::MouseButtonRelease) {
        const int row = index.row();
        QPointer<TaskPanelLogic> logic = m_logic;
        // The row number is taken when the release arrives and acted on once the event is done:
        // the add row creates an entry, and any other row toggles its mark.
        QMetaObject::invokeMethod(
            this,
            [logic, row, addRow] {
                if (!logic)
                    return;
                if (addRow)
                    logic->createCheckBox();
                else
                    logic->setCheckListMark(row);
            },
            Qt::QueuedConnection);
    }
    // A press, double click or release on the picture or add row is consumed, so the view neither
    // selects nor edits for it.
    return true;
}

bool CheckListDelegate::eventFilter(QObject *object, QEvent *event)
{
    return QObject::eventFilter(object, event);
}

} // namespace velmora
