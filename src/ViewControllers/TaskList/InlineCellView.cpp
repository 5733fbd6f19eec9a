#include "ViewControllers/TaskList/InlineCellView.h"

#include "Controls/MSDWrappingTextField.h"
#include "Controls/Palette.h"
#include "ViewControllers/TaskList/InlineTaskCellData.h"
#include "ViewControllers/TaskList/TaskListConstants.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>

#include <algorithm>
#include <utility>

namespace velmora {

namespace {

// Above and below the field's text in the row.
constexpr int kInlineRowPadding = 16;

} // namespace

InlineCellView::InlineCellView(QWidget *parent)
    : MSDCustomView(parent)
    , m_field(new MSDWrappingTextField(QStringLiteral("STR_MasterEnterYourTaskHere"), this))
    , m_typing(QStringLiteral("newTask"), QStringLiteral("name"))
{
    setObjectName(QStringLiteral("middleInlineCellView"));
    backgroundColor = Qt::white;
    setFixedHeight(TaskListConstants::kInlineRowHeight);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(14, 0, 14, 0);
    // The field is as tall as its text and sits in the middle of the row.
    row->addWidget(m_field, 0, Qt::AlignVCenter);
    m_field->setObjectName(QStringLiteral("inlineTextField"));
    m_field->setFrame(false);
    QFont font = m_field->font();
    font.setPixelSize(TaskListConstants::kTitleFontSize);
    m_field->setFont(font);
    QPalette p = m_field->palette();
    p.setColor(QPalette::PlaceholderText, Palette::titleTaskAddList());
    p.setColor(QPalette::Base, Qt::transparent);
    m_field->setPalette(p);
    m_field->installEventFilter(this);

    m_typing.display = [this](const QString &text) {
        m_field->setText(text);
        fitHeight();
    };
    // What is typed goes to the list it was typed for: when another list is shown, to the one
    // it was typed for; otherwise to the list shown (the Today list moves on to the new day
    // under the typing and takes it along).
    m_typing.write = [this](const TypingSession::End &end) {
        const std::shared_ptr<SDTaskListDataSource> list = std::exchange(m_typedFor, nullptr);
        if (inlineTaskCellData)
            inlineTaskCellData->saveNewTask(
                end.text, end.cause == TypingSession::Cause::RecordChanged ? list : nullptr);
    };
    // A long name wraps and the row grows with it.
    m_field->change_handler = [this](std::optional<qreal>, std::optional<QString> text) {
        if (!m_typing.isTyping())
            m_typedFor = m_shownList;
        m_typing.typed(text.value_or(QString()));
        fitHeight();
    };
    m_field->endEditing_handler = [this](std::optional<qreal>, std::optional<QString>) {
        saveTaskAction(TypingSession::Cause::Return);
    };
    // Leaving the field with text in it saves it, as Return would.
    m_field->resign_handler = [this](std::optional<qreal>, std::optional<QString>) {
        saveTaskAction(TypingSession::Cause::FocusLost);
    };
    m_field->cancelEditing_handler = [this] {
        clear();
        if (inlineTaskCellData)
            inlineTaskCellData->cancel();
    };
}

InlineCellView::~InlineCellView()
{
    // The field reports its last focus loss while QWidget's destructor takes it, after this
    // row's members are gone: it reports to nothing more. (The screen saves what is typed
    // before its row goes: saveTaskAction(Quit).)
    m_typing.display = nullptr;
    m_typing.write = nullptr;
    m_field->change_handler = nullptr;
    m_field->endEditing_handler = nullptr;
    m_field->resign_handler = nullptr;
    m_field->cancelEditing_handler = nullptr;
}

void InlineCellView::showList(const std::shared_ptr<SDTaskListDataSource> &list)
{
    if (list == m_shownList)
        return;
    m_shownList = list;
    // A new key for each list shown: a name typed for the one before ends for it first.
    m_typing.show(list ? QStringLiteral("list-%1").arg(++m_listSerial) : QString(), QString());
}

void InlineCellView::saveTaskAction(TypingSession::Cause cause)
{
    // A name of spaces only is saved as typed; an empty one is no end of anything.
    m_typing.end(cause);
    m_typedFor.reset();
    // The field is empty for the next name.
    m_typing.show(m_typing.shownUid(), QString());
    m_field->setText(QString());
    fitHeight();
}

void InlineCellView::fitHeight()
{
    const int wanted = m_field->heightForWidth(std::max(1, m_field->width())) + kInlineRowPadding;
    setFixedHeight(std::max(TaskListConstants::kInlineRowHeight, wanted));
}

void InlineCellView::clear()
{
    m_typing.cancel();
    m_typedFor.reset();
    m_field->setText(QString());
    m_field->clearFocus();
    fitHeight();
}

bool InlineCellView::restoreText(const QString &text)
{
    // The next name typed stays as typed.
    if (!m_field->text().isEmpty() || m_typing.isTyping())
        return false;
    // The user's own name, back for another try: saved again as if typed now.
    m_field->setText(text);
    m_typedFor = m_shownList;
    m_typing.typed(text);
    fitHeight();
    return true;
}

void InlineCellView::resizeEvent(QResizeEvent *event)
{
    MSDCustomView::resizeEvent(event);
    fitHeight();
}

void InlineCellView::paintEvent(QPaintEvent *)
{
    // A rounded card (the plain view fills square corners).
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath card;
    const qreal r = TaskListConstants::kInlineRowRadius;
    card.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), r, r);
    painter.fillPath(card, backgroundColor.value_or(Qt::white));
}

bool InlineCellView::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_field && event->type() == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(event);
        if (key->key() == Qt::Key_Down && listHasRows && listHasRows() && selectFirstRow) {
            selectFirstRow();
            return true;
        }
    }
    return MSDCustomView::eventFilter(watched, event);
}

} // namespace velmora
