#include "ViewControllers/Task/TaskMVC.h"

#include "Core/Database/WriteDrain.h"

#include "Controls/FlowLayout.h"
#include "Controls/MSDButtonWithUid.h"
#include "Controls/MSDCustomTextView.h"
#include "Controls/MSDMenuContainer.h"
#include "Controls/MSDPopover.h"
#include "Controls/Palette.h"
#include "Controls/RecordFieldLinks.h"
#include "Controls/TaskClipView.h"
#include "Core/Database/DbQueue.h"
#include "Core/Localization/SDLoc.h"
#include "Core/Localization/SDLocalization.h"
#include "Core/Records/KeptEdits.h"
#include "Core/Records/Marker.h"
#include "Core/Records/Project.h"
#include "ViewControllers/DateTimeController/SDDateTimeController.h"
#include "ViewControllers/Main/MainMVC.h"
#include "ViewControllers/RepaetController/SDRepeatController.h"
#include "ViewControllers/SelectViewMVC/MarkerSelectViewItem.h"
#include "ViewControllers/SelectViewMVC/ProjectSelectViewItem.h"
#include "ViewControllers/SelectViewMVC/SDMarkerSelectView.h"
#include "ViewControllers/SelectViewMVC/SDProjectSelectView.h"
#include "ViewControllers/SelectViewMVC/SDStatusSelectView.h"
#include "ViewControllers/SelectViewMVC/SDTagsSelectView.h"
#include "ViewControllers/SelectViewMVC/SDUserSelectView.h"
#include "ViewControllers/SelectViewMVC/TagSelectViewItem.h"
#include "ViewControllers/SelectViewMVC/TaskStatusSelectViewItem.h"
#include "ViewControllers/SelectViewMVC/UserSelectCellItem.h"
#include "ViewControllers/Task/CheckListDelegate.h"
#include "ViewControllers/Task/NSCollectionItemTagInTaskMVC.h"
#include "ViewControllers/Task/TaskPanelConstants.h"
#include "ViewControllers/Task/TaskPanelIcons.h"

#include <QAbstractTextDocumentLayout>
#include <QEvent>
#include <QLabel>
#include <QListView>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTextDocument>
#include <QVBoxLayout>

#include <cmath>
#include <utility>

namespace velmora {

namespace {

namespace C = TaskPanelConstants;

// The panel's box: a rounded sheet in the colour of the task list's tiles, inset like the main
// window's other panes, so its texts read on any window colour or background picture.
class PanelBox final : public QWidget
{
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(Palette::backgroundTaskListCell());
        painter.drawRoundedRect(QRectF(rect()).adjusted(C::kBoxInset, C::kBoxInset,
                                    -C::kBoxInset, -C::kBoxInset),
            C::kChatCornerRadius, C::kChatCornerRadius);
    }
};

TaskChatPane::Factory &installedChatFactory()
{
    static TaskChatPane::Factory factory;
    return factory;
}

QFont pixelFont(int size, QFont::Weight weight = QFont::Normal)
{
    QFont font;
    font.setPixelSize(size);
    font.setWeight(weight);
    return font;
}

SDSelectViewEmptyData emptyData(const char *messageKey, const char *buttonKey)
{
    // The add button only closes the list; adding is done in the editors.
    return SDSelectViewEmptyData { SDLocalization::localizedStringForKey(QString::fromLatin1(messageKey)),
        SDLocalization::localizedStringForKey(QString::fromLatin1(buttonKey)), [] { } };
}

std::optional<TaskPanelWrites::Employee> employeeOf(const SelectViewMVC &list)
{
    if (list.selectedItems().empty())
        return std::nullopt;
    const auto *row = dynamic_cast<const UserSelectCellItem *>(list.selectedItems().front().get());
    if (!row)
        return std::nullopt;
    return TaskPanelWrites::Employee { row->record.login, row->record.title,
        row->record.userImageFile };
}

// The logins of the chosen rows; none when a chosen item is not an employee row.
std::optional<QStringList> loginsOf(const SelectViewMVC &list)
{
    QStringList logins;
    for (const SDSelectViewItemPtr &item : list.selectedItems()) {
        const auto *row = dynamic_cast<const UserSelectCellItem *>(item.get());
        if (!row)
            return std::nullopt;
        logins << row->record.login;
    }
    return logins;
}

} // namespace

TaskMVC::TaskMVC(TaskPanelServices services, QWidget *parent)
    : BaseMVC(parent)
{
    setObjectName(QStringLiteral("TaskMVC"));
    m_logic = new TaskPanelLogic(std::move(services), this);
    build();
    connect(m_logic, &TaskPanelLogic::changed, this, &TaskMVC::refresh);
    // A picker answers for the task (or selection) it was opened for: it closes when the panel
    // turns to another.
    connect(m_logic, &TaskPanelLogic::changed, this, [this] {
        if (m_popover && m_pickerKey && !answersFor(*m_pickerKey))
            closePopover();
    });
    connect(m_logic, &TaskPanelLogic::scrollToTop, this, [this] {
        m_scroolView->verticalScrollBar()->setValue(0);
    });
    connect(m_logic, &TaskPanelLogic::focusCheckListRow, this, [this](int row) {
        fitCheckList();
        const QModelIndex index = m_logic->checkList().index(row);
        if (!index.isValid())
            return;
        // The current index opening an editor is the view's own trigger; a row already current
        // is opened here.
        m_checkListTable->setCurrentIndex(index);
        m_checkListTable->edit(index);
        m_scroolView->ensureWidgetVisible(m_checkListTable);
    });
    connect(&m_logic->checkList(), &QAbstractItemModel::rowsInserted, this, &TaskMVC::fitCheckList);
    connect(&m_logic->checkList(), &QAbstractItemModel::rowsRemoved, this, &TaskMVC::fitCheckList);
    connect(&m_logic->checkList(), &QAbstractItemModel::modelReset, this, &TaskMVC::fitCheckList);
    connect(&m_logic->checkList(), &QAbstractItemModel::dataChanged, this, &TaskMVC::fitCheckList);
    // A new list of entries (another task, none) ends the typing of its editors for the task
    // they were typed for, before the rows go.
    connect(&m_logic->checkList(), &QAbstractItemModel::modelAboutToBeReset, this,
        [this] { m_checkListDelegate->endTyping(TypingSession::Cause::RecordChanged); });
    // Quitting while a title, a description or an entry is being typed stores it: the write is
    // queued before the quit waits for the writes.
    WriteDrain::shared().addFlush(this, [this] { endTyping(TypingSession::Cause::Quit); });
    refresh();
}

TaskMVC::~TaskMVC()
{
    closePopover();
    // Qt takes the focus from a field only while it destroys it, after this panel and its logic
    // are gone: what is still typed goes to its task now, and the fields and the sessions
    // report to nothing more.
    endTyping(TypingSession::Cause::Quit);
    m_logic->titleTyping().display = nullptr;
    m_logic->commentTyping().display = nullptr;
    for (MSDCustomTextView *field : { m_title, m_comment }) {
        if (!field)
            continue;
        field->change_handler = nullptr;
        field->userEdit_handler = nullptr;
        field->keyReturn_handler = nullptr;
        field->endEditing_handler = nullptr;
        field->pasteFile_handler = nullptr;
        field->programLink_handler = nullptr;
    }
}

void TaskMVC::endTyping(TypingSession::Cause cause)
{
    m_logic->titleTyping().end(cause);
    m_logic->commentTyping().end(cause);
    if (m_checkListDelegate)
        m_checkListDelegate->endTyping(cause);
}

void TaskMVC::setChatFactory(TaskChatPane::Factory factory)
{
    installedChatFactory() = std::move(factory);
}

const TaskChatPane::Factory &TaskMVC::chatFactory()
{
    return installedChatFactory();
}

void TaskMVC::build()
{
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    m_mainViewBox = new PanelBox(this);
    m_mainViewBox->setObjectName(QStringLiteral("mainViewBox"));
    outer->addWidget(m_mainViewBox);
    auto *boxLayout = new QVBoxLayout(m_mainViewBox);
    boxLayout->setContentsMargins(C::kBoxInset, C::kBoxInset, C::kBoxInset, C::kBoxInset);

    m_scroolView = new QScrollArea(m_mainViewBox);
    m_scroolView->setObjectName(QStringLiteral("scroolView"));
    m_scroolView->setWidgetResizable(true);
    m_scroolView->setFrameShape(QFrame::NoFrame);
    m_scroolView->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroolView->viewport()->setAutoFillBackground(false);
    boxLayout->addWidget(m_scroolView);

    m_content = new QWidget;
    m_content->setObjectName(QStringLiteral("taskPanelContent"));
    auto *column = new QVBoxLayout(m_content);
    column->setContentsMargins(C::kContentMargin, C::kContentMargin, C::kContentMargin, C::kContentMargin);
    column->setSpacing(C::kSectionSpacing);

    m_title = new MSDCustomTextView(m_content);
    m_title->setObjectName(QStringLiteral("tv_taskTitle"));
    m_title->setFont(pixelFont(C::kTitleFontSize, QFont::Bold));
    m_title->setFrameShape(QFrame::NoFrame);
    m_title->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_title->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_title->viewport()->setAutoFillBackground(false);
    // Text starts at the panel's margin, in line with the buttons.
    m_title->document()->setDocumentMargin(0);
    // What the fields show and what typing in them stores go through the logic's typing
    // sessions: a field takes every change of its task until the user types, and what is typed
    // goes to the task it was typed for. Typed links become links when the typing ends.
    TypingSession &title = m_logic->titleTyping();
    title.display = [this](const QString &text) {
        m_title->setOwnText(text);
        fitTitle();
    };
    // Tab goes on to the next field, as in a form: a title or a description holds no tabs, and a
    // Tab meant to leave a field must not end up typed into it.
    m_title->setTabChangesFocus(true);
    m_title->change_handler = [this](const QString &) { fitTitle(); };
    m_title->userEdit_handler = [&title](const QString &text) { title.typed(text); };
    m_title->keyReturn_handler = [this, &title] {
        title.end(TypingSession::Cause::Return);
        m_title->refreshLinks();
        m_title->clearFocus();
    };
    m_title->endEditing_handler = [this, &title](const QString &) {
        title.end(TypingSession::Cause::FocusLost);
        m_title->refreshLinks();
    };
    column->addWidget(m_title);

    m_tags = new QWidget(m_content);
    m_tags->setObjectName(QStringLiteral("collectionViewTags"));
    auto *flow = new FlowLayout(m_tags, C::kButtonSpacing);
    flow->setContentsMargins(0, 0, 0, 0);
    column->addWidget(m_tags);

    m_comment = new MSDCustomTextView(m_content);
    m_comment->setObjectName(QStringLiteral("tv_taskComment"));
    m_comment->setFont(pixelFont(C::kCommentFontSize));
    m_comment->setFrameShape(QFrame::NoFrame);
    m_comment->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_comment->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_comment->viewport()->setAutoFillBackground(false);
    m_comment->document()->setDocumentMargin(0);
    m_comment->keyReturnHandlerIsEnable = false;
    m_comment->setPlaceholderAttributedString(SDLoc::STR_TASKPANEL_COMMENT_PLACEHOLDER());
    m_commentKeyboard = new HeldKeyboard(m_comment);
    m_commentKeyboard->shownChanged = [this] { fitComment(); };
    TypingSession &comment = m_logic->commentTyping();
    comment.display = [this](const QString &text) {
        m_comment->setOwnText(text);
        fitComment();
    };
    m_comment->setTabChangesFocus(true);
    m_comment->change_handler = [this](const QString &) { fitComment(); };
    m_comment->userEdit_handler = [&comment](const QString &text) { comment.typed(text); };
    m_comment->endEditing_handler = [this, &comment](const QString &) {
        comment.end(TypingSession::Cause::FocusLost);
        m_comment->refreshLinks();
    };
    column->addWidget(m_comment);
    // Links in the title and the comment open as in the chat: vl:// ones inside the program.
    // A program link may show another task here: what is being typed ends first, for the task
    // it was typed for; the field then follows the task shown next.
    RecordFieldLinks::route(
        { m_title, m_comment }, [this] { endTyping(TypingSession::Cause::Link); },
        m_logic->services().openProgramLink, m_logic->services().openExternalLink);

    m_checkListTable = new QListView(m_content);
    m_checkListTable->setObjectName(QStringLiteral("checkListTable"));
    m_checkListTable->setModel(&m_logic->checkList());
    m_checkListDelegate = new CheckListDelegate(*m_logic, m_checkListTable);
    m_checkListDelegate->panelWidth = [this] { return width(); };
    m_checkListTable->setItemDelegate(m_checkListDelegate);
    m_checkListTable->setFrameShape(QFrame::NoFrame);
    m_checkListTable->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_checkListTable->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_checkListTable->setSelectionMode(QAbstractItemView::NoSelection);
    // A click on a name edits it (the delegate opens the editor); a click on the picture ticks.
    m_checkListTable->setEditTriggers(
        QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed);
    m_checkListTable->setResizeMode(QListView::Adjust);
    m_checkListTable->setUniformItemSizes(false);
    m_checkListTable->viewport()->setAutoFillBackground(false);
    column->addWidget(m_checkListTable);

    m_parentTask = new QPushButton(m_content);
    m_parentTask->setObjectName(QStringLiteral("b_parentTask"));
    m_parentTask->setFlat(true);
    m_parentTask->setCursor(Qt::PointingHandCursor);
    m_parentTask->setIcon(TaskPanelIcons::icon(QStringLiteral("parent"), C::kParentIconSize,
        C::parentLinkColour()));
    m_parentTask->setIconSize(QSize(C::kParentIconSize, C::kParentIconSize));
    m_parentTask->setFixedHeight(C::kParentLinkHeight);
    QFont parentFont = pixelFont(C::kParentLinkFontSize);
    parentFont.setUnderline(true);
    m_parentTask->setFont(parentFont);
    m_parentTask->setStyleSheet(QStringLiteral(
        "QPushButton { border: none; text-align: left; color: %1; padding: 0; }")
                                    .arg(C::parentLinkColour().name()));
    connect(m_parentTask, &QPushButton::clicked, m_logic, &TaskPanelLogic::parentTaskSelected);
    column->addWidget(m_parentTask, 0, Qt::AlignLeft);

    m_creationDate = new QLabel(m_content);
    m_creationDate->setObjectName(QStringLiteral("l_creationDate"));
    m_creationDate->setFont(pixelFont(C::kParentLinkFontSize));
    m_creationDate->setTextFormat(Qt::PlainText);
    QPalette datePalette = m_creationDate->palette();
    datePalette.setColor(QPalette::WindowText, C::parentLinkColour());
    m_creationDate->setPalette(datePalette);
    column->addWidget(m_creationDate);

    // The chat fills what is left below; files dropped anywhere on it go to the shown task.
    m_messageAndFilesView = new TaskClipView(m_content);
    m_messageAndFilesView->setObjectName(QStringLiteral("messageAndFilesView"));
    auto *chatLayout = new QVBoxLayout(m_messageAndFilesView);
    chatLayout->setContentsMargins(0, 0, 0, 0);
    if (const TaskChatPane::Factory &factory = installedChatFactory()) {
        m_chat = factory(m_messageAndFilesView);
        if (m_chat)
            chatLayout->addWidget(m_chat);
    }
    m_messageAndFilesView->filesDropped_handler = [this](const QList<QUrl> &files) {
        if (!m_chat || m_logic->chatTaskUid().isEmpty())
            return;
        QStringList paths;
        for (const QUrl &url : files)
            if (url.isLocalFile())
                paths << url.toLocalFile();
        if (!paths.isEmpty())
            m_chat->attachFiles(paths);
    };
    // The chat takes what the parts above leave, down to what its input and a sliver of
    // messages need: its preferred height (a page of messages) would make the panel taller than
    // the window and push the input out of sight below.
    m_messageAndFilesView->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Ignored);
    m_messageAndFilesView->installEventFilter(this);
    fitChat();
    column->addWidget(m_messageAndFilesView, 1);
    // Without the chat (a selection) the parts stay packed at the top.
    column->addStretch(0);

    m_scroolView->setWidget(m_content);
    // setWidget() turns the content's background filling on; the sheet below paints it instead.
    m_content->setAutoFillBackground(false);
    m_scroolView->viewport()->installEventFilter(this);
    m_title->installEventFilter(this);
    m_comment->installEventFilter(this);
}

// ---- drawing ----

void TaskMVC::refresh()
{
    const TaskPanelLogic::Mode mode = m_logic->mode();
    const bool single = mode == TaskPanelLogic::Mode::single && m_logic->task();
    m_mainViewBox->setVisible(m_logic->mainBoxVisible());

    // A read-only box drops the keys typed into it: the title takes them from the opening on.
    m_title->setReadOnly(!m_logic->titleEditable());
    m_comment->setReadOnly(!m_logic->textEditable());
    m_comment->setVisible(mode != TaskPanelLogic::Mode::none);
    // The description of a task still being read is not known yet: what is typed into it waits
    // for the read, for the task being opened, which the title shows.
    if (mode == TaskPanelLogic::Mode::single && !m_logic->task())
        m_commentKeyboard->wait(m_logic->titleTyping().shownUid(),
            KeptEdits::describe(SDLoc::STR_KEPT_TASK_COMMENT(), m_logic->titleText()),
            m_logic->titleEditable());
    else
        m_commentKeyboard->live(m_logic->commentTyping().shownUid());
    refreshButtons();

    m_checkListTable->setVisible(!m_logic->checkListHidden());
    m_parentTask->setVisible(single && m_logic->parentTaskId().has_value());
    m_parentTask->setText(m_logic->parentTaskName().value_or(QString()));
    m_creationDate->setVisible(single);
    m_creationDate->setText(m_logic->creationDateText());
    // The chat of a task being opened shows with it, its input holding what is typed.
    m_messageAndFilesView->setVisible(single || !openingUid().isEmpty());
    showChat();
    fitTitle();
    fitComment();
    fitCheckList();
}

QString TaskMVC::openingUid() const
{
    // The task being opened is the one its title shows, from its list row or its link.
    return m_logic->mode() == TaskPanelLogic::Mode::single && !m_logic->task()
        ? m_logic->titleTyping().shownUid()
        : QString();
}

void TaskMVC::showChat()
{
    if (!m_chat)
        return;
    // The chat follows the title: what is typed into it is a message of the task the title
    // names, and of no other.
    if (const QString opening = openingUid(); !opening.isEmpty()) {
        m_chat->waitForTask(
            opening, KeptEdits::describe(SDLoc::STR_HELD_TASK_CHAT(), m_logic->titleText()));
        m_chatTask.reset();
        return;
    }
    // Told once per task, as the panel turns: it draws far more often.
    const QString uid = m_logic->chatTaskUid();
    if (m_chatTask == uid)
        return;
    m_chatTask = uid;
    m_chat->showTask(uid);
}

void TaskMVC::refreshButtons()
{
    auto *flow = static_cast<FlowLayout *>(m_tags->layout());
    const std::vector<TagsItemsTaskMVCPtr> &items = m_logic->tagsItems();
    const bool multi = m_logic->mode() == TaskPanelLogic::Mode::multi;
    const std::optional<QString> login = m_logic->services().context.login();
    while (m_items.size() > qsizetype(items.size())) {
        NSCollectionItemTagInTaskMVC *gone = m_items.takeLast();
        flow->removeWidget(gone);
        delete gone;
    }
    while (m_items.size() < qsizetype(items.size())) {
        auto *item = new NSCollectionItemTagInTaskMVC(m_tags);
        connect(item, &NSCollectionItemTagInTaskMVC::clicked, this,
            [this](NSCollectionItemTagInTaskMVC *sender) {
                if (sender->action())
                    runAction(*sender->action(), sender);
            });
        connect(item, &NSCollectionItemTagInTaskMVC::removeClicked, this,
            [this](NSCollectionItemTagInTaskMVC *sender) {
                if (sender->item() && sender->item()->removeSelector)
                    runAction(*sender->item()->removeSelector, sender);
            });
        flow->addWidget(item);
        m_items << item;
    }
    for (qsizetype i = 0; i < m_items.size(); ++i) {
        m_items[i]->setMaximumItemWidth(buttonsWidth());
        m_items[i]->configure(items[size_t(i)], multi, login);
    }
    m_tags->setVisible(!items.empty());
    flow->invalidate();
    m_tags->setFixedHeight(items.empty() ? 0 : flow->heightForWidth(std::max(1, buttonsWidth())));
}

namespace {

// The width a text view lays its text out at (no scroll bars, no viewport margins): its own
// inner width, not its viewport's, because a resize reaches the panel's event filter before the
// view has resized its viewport, and a height fitted to the old width (the panel's scroll bar
// just came and narrowed the view) would hide the new last line.
int textWidthOf(const QAbstractScrollArea &view)
{
    return std::max(10, view.contentsRect().width());
}

} // namespace

void TaskMVC::fitTitle()
{
    QTextDocument *doc = m_title->document();
    doc->setTextWidth(textWidthOf(*m_title));
    const int height = int(std::ceil(doc->size().height())) + 2 * m_title->frameWidth();
    m_title->setFixedHeight(std::max(height, C::kTitleFontSize + 10));
}

void TaskMVC::fitComment()
{
    QTextDocument *doc = m_comment->document();
    doc->setTextWidth(textWidthOf(*m_comment));
    qreal textHeight = doc->size().height();
    // An empty box shows its placeholder, which may be what is typed while the task is read.
    if (doc->isEmpty() && !m_comment->placeholderText().isEmpty()) {
        QTextDocument shown;
        shown.setDefaultFont(m_comment->font());
        shown.setDocumentMargin(doc->documentMargin());
        shown.setPlainText(m_comment->placeholderText());
        shown.setTextWidth(textWidthOf(*m_comment));
        textHeight = std::max(textHeight, shown.size().height());
    }
    const int height = int(std::ceil(textHeight)) + 2 * m_comment->frameWidth();
    m_comment->setFixedHeight(height + C::kCommentExtraHeight);
}

void TaskMVC::fitCheckList()
{
    CheckListModel &model = m_logic->checkList();
    int height = 0;
    QStyleOptionViewItem option;
    option.rect = QRect(0, 0, std::max(1, m_checkListTable->viewport()->width()), 0);
    for (int row = 0; row < model.rowCount(); ++row)
        height += m_checkListDelegate->sizeHint(option, model.index(row)).height();
    m_checkListTable->setFixedHeight(height);
    m_checkListTable->doItemsLayout();
}

void TaskMVC::resizeEvent(QResizeEvent *event)
{
    BaseMVC::resizeEvent(event);
    fitTitle();
    fitComment();
    fitCheckList();
    fitButtons();
}

int TaskMVC::buttonsWidth() const
{
    // The scroll view's viewport, not the buttons' own box: a box widened by a long button
    // would otherwise keep itself wide.
    return m_scroolView->viewport()->width() - 2 * C::kContentMargin;
}

void TaskMVC::fitButtons()
{
    if (m_items.isEmpty())
        return;
    for (NSCollectionItemTagInTaskMVC *item : std::as_const(m_items))
        item->setMaximumItemWidth(buttonsWidth());
    auto *flow = static_cast<FlowLayout *>(m_tags->layout());
    flow->invalidate();
    m_tags->setFixedHeight(flow->heightForWidth(std::max(1, buttonsWidth())));
}

void TaskMVC::fitChat()
{
    // An ignored height also drops the minimum a layout would take from the chat: keep it, as it
    // changes with the quote, the upload and the recording strips.
    const int minimum = m_messageAndFilesView->layout()->minimumSize().height();
    if (m_messageAndFilesView->minimumHeight() != minimum)
        m_messageAndFilesView->setMinimumHeight(minimum);
}

bool TaskMVC::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_messageAndFilesView && event->type() == QEvent::LayoutRequest)
        fitChat();
    if (watched == m_scroolView->viewport() && event->type() == QEvent::Resize)
        fitButtons();
    if ((watched == m_title || watched == m_comment) && event->type() == QEvent::Resize) {
        if (watched == m_title)
            fitTitle();
        else
            fitComment();
    }
    return BaseMVC::eventFilter(watched, event);
}

// ---- popovers ----

MSDPopover *TaskMVC::popover() const
{
    return m_popover;
}

QWidget *TaskMVC::popoverContent() const
{
    return m_popover ? m_popover->contentViewController() : nullptr;
}

void TaskMVC::closePopover()
{
    if (m_popover)
        m_popover->closePopover();
    m_popover = nullptr;
    m_pickerKey.reset();
}

void TaskMVC::showPopover(QWidget *content, QWidget *sender, QSize size)
{
    closePopover();
    auto *popover = new MSDPopover(content, window(), MSDPopover::Kind::Editor);
    content->setFixedSize(size);
    m_popover = popover;
    QPointer<TaskMVC> self(this);
    connect(popover, &MSDPopover::closed, popover, [self, popover] {
        if (self && self->m_popover == popover)
            self->m_popover = nullptr;
        popover->deleteLater();
    });
    const QPoint anchor = sender ? sender->mapToGlobal(QPoint(sender->width() / 2, sender->height()))
                                 : mapToGlobal(QPoint(width() / 2, 0));
    popover->showAt(anchor);
}

int TaskMVC::listPopoverHeight(std::optional<int> itemCount, bool doneButton)
{
    int height = itemCount ? C::kListPickerRowHeight * *itemCount : C::kListPickerEmptyHeight;
    if (doneButton)
        height += C::kListPickerDoneButton;
    return std::min(height, C::kListPickerMaxHeight);
}

int TaskMVC::colorsPopoverHeight(std::optional<int> itemCount, bool doneButton)
{
    if (itemCount && *itemCount <= 0)
        return C::kMarkerPickerMaxHeight;
    const int n = itemCount.value_or(6);
    int height = 36 * (n / 4);
    if (!itemCount || n % 4 != 0)
        height += 30;
    if (doneButton)
        height += 30;
    height += 30;
    return std::min(height, C::kMarkerPickerMaxHeight);
}

TaskMVC::PickerTarget TaskMVC::pickerTarget() const
{
    PickerTarget target;
    if (m_logic->mode() == TaskPanelLogic::Mode::multi)
        target.selection = m_logic->selectedUids();
    else if (m_logic->task())
        target.taskUid = m_logic->task()->uid();
    return target;
}

FirstSelectedTask TaskMVC::firstSelected() const
{
    return FirstSelectedTask { m_logic->selectedUids() };
}

const SDTaskPropertiesData *TaskMVC::pickerTask() const
{
    if (m_logic->mode() == TaskPanelLogic::Mode::multi)
        return m_logic->anchor() ? &*m_logic->anchor() : nullptr;
    return m_logic->task() ? &*m_logic->task() : nullptr;
}

// ---- actions ----

void TaskMVC::runAction(TaskPanelAction action, NSCollectionItemTagInTaskMVC *sender)
{
    using A = TaskPanelAction;
    TaskPanelLogic &l = *m_logic;
    const std::optional<QString> uid = sender && sender->item() ? sender->item()->uid : std::nullopt;
    switch (action) {
    case A::statusMultiSelected:
        openStatusPicker(sender);
        break;
    case A::performerDidSelected:
        openPerformerPicker(sender, false);
        break;
    case A::performerMultiDidSelected:
        openPerformerPicker(sender, true);
        break;
    case A::performerRemove:
        l.performerRemove();
        break;
    case A::takeToPerform:
        l.takeToPerform();
        break;
    case A::newReassignClicked:
        openReassignPicker(sender);
        break;
    case A::sharedAccessDidClicked:
        openSharedPicker(sender, false);
        break;
    case A::sharedAccessMultiDidClicked:
        openSharedPicker(sender, true);
        break;
    case A::sharedRemove:
        l.sharedRemove(uid);
        break;
    case A::termDidSelect:
        openTermPicker(sender, false);
        break;
    case A::termMultiDidSelect:
        openTermPicker(sender, true);
        break;
    case A::termRemove:
        l.termRemove();
        break;
    case A::addCheckListAction:
        l.createCheckBox();
        break;
    case A::repeatsDidSelected:
        openRepeatPicker(sender);
        break;
    case A::repeatRemove:
        l.repeatRemove();
        break;
    case A::projectSelected:
        openProjectPicker(sender, false);
        break;
    case A::projectMultiSelected:
        openProjectPicker(sender, true);
        break;
    case A::projectRemove:
        l.projectRemove();
        break;
    case A::markerClicked:
        openMarkerPicker(sender, false);
        break;
    case A::markerMultiClicked:
        openMarkerPicker(sender, true);
        break;
    case A::markersRemove:
        l.markersRemove();
        break;
    case A::tagDidSelected:
        openTagsPicker(sender, false);
        break;
    case A::tagMultiDidSelected:
        openTagsPicker(sender, true);
        break;
    case A::tagsRemove:
        l.tagsRemove(uid);
        break;
    case A::focusDidClicked:
        l.postEvent(QStringLiteral("push_focus"));
        l.focusDidClicked();
        break;
    case A::focusMultiDidClicked:
        l.batchFocus();
        break;
    case A::showMenu:
        showMenu(sender);
        break;
    case A::removeTaskMultiMenuFunc:
        l.batchRemove();
        break;
    }
}

void TaskMVC::showMenu(QWidget *sender)
{
    QList<menuItem> items;
    QPointer<TaskPanelLogic> logic(m_logic);
    for (const TaskPanelButtons::MenuRow &row : m_logic->menuRows()) {
        MenuAction action;
        if (row.command == TaskPanelButtons::MenuCommand::copyTaskLink)
            action = [logic](const MenuSender &) {
                if (logic)
                    logic->copyTaskLinkMenuFunc();
            };
        else if (row.command == TaskPanelButtons::MenuCommand::removeTask)
            action = [logic](const MenuSender &) {
                if (logic)
                    logic->removeTaskMenuFunc();
            };
        items << menuItem(row.title,
            row.icon.isEmpty() ? QImage() : TaskPanelIcons::image(row.icon, 20), CELLSTYLE::CLASSIC,
            std::nullopt, action, QPointer<QObject>(this), std::nullopt, std::nullopt, true,
            row.enabled);
    }
    m_lastMenu = items;
    if (MainMVC *content = MainMVC::shared()) {
        content->openMenuWithItems(items, nullptr, nullptr, sender, C::kMenuWidth);
        return;
    }
    auto *container = new MSDMenuContainer;
    container->setItems(items);
    container->setMenuWidth(C::kMenuWidth);
    auto *popover = new MSDPopover(container, window());
    container->popover = popover;
    connect(popover, &MSDPopover::closed, popover, &QObject::deleteLater);
    popover->showOrClose(sender, window(), this);
}

void TaskMVC::openProjectPicker(QWidget *sender, bool multi)
{
    if (multi ? m_logic->mode() != TaskPanelLogic::Mode::multi : !m_logic->checkMayEdit())
        return;
    if (!multi)
        m_logic->postEvent(QStringLiteral("push_project"));
    DbQueue *queue = m_logic->services().context.dbQueue();
    if (!queue)
        return;
    const SDTaskPropertiesData *task = pickerTask();
    auto *picker = multi
        ? new SDProjectSelectView(*queue, firstSelected())
        : new SDProjectSelectView(*queue, task ? task->projectUid() : std::nullopt);
    picker->setSelectViewEmptyData(emptyData("STR_PROJECT_EMPTY_DATA_MSG", "STR_ADD_PROJECT"));
    QPointer<TaskMVC> self(this);
    picker->onSelect = [self, multi, key = pickerKey(), target = pickerTarget()](SelectViewMVC &list) {
        if (!self || !self->answersFor(key))
            return;
        std::optional<QString> uid;
        std::optional<QString> name;
        if (!list.selectedItems().empty())
            if (const auto *item
                = dynamic_cast<const ProjectSelectViewItem *>(list.selectedItems().front().get()))
                if (item->record) {
                    uid = item->record->uid();
                    name = item->record->name();
                }
        if (multi)
            self->m_logic->batchProject(uid, target.selection);
        else
            self->m_logic->setProject(target.taskUid, uid, name);
    };
    showListPicker(picker, sender);
}

void TaskMVC::openMarkerPicker(QWidget *sender, bool multi)
{
    if (multi ? m_logic->mode() != TaskPanelLogic::Mode::multi : !m_logic->checkMayEdit())
        return;
    if (!multi)
        m_logic->postEvent(QStringLiteral("push_color"));
    DbQueue *queue = m_logic->services().context.dbQueue();
    if (!queue)
        return;
    const SDTaskPropertiesData *task = pickerTask();
    auto *picker = multi ? new SDMarkerSelectView(*queue, firstSelected())
                         : new SDMarkerSelectView(*queue,
                               Marker::markerFromMarkerUid(task ? task->markerUid() : std::nullopt));
    QPointer<TaskMVC> self(this);
    picker->onSelect = [self, multi, key = pickerKey(), target = pickerTarget()](SelectViewWithCvMVC &grid) {
        if (!self || !self->answersFor(key))
            return;
        std::optional<QString> uid;
        if (!grid.selectedItems().empty())
            if (const auto *item
                = dynamic_cast<const MarkerSelectViewItem *>(grid.selectedItems().front().get()))
                uid = item->record.uid();
        if (multi)
            self->m_logic->batchMarker(uid, target.selection);
        else
            self->m_logic->setMarker(target.taskUid, uid);
    };
    const auto size = [picker] {
        const std::optional<int> rows = picker->isLoading() || !picker->readFailure().isEmpty()
            ? std::nullopt
            : std::optional(picker->model()->rowCount());
        // Never shorter than the grid's swatches and button bar need: a whole row of four
        // swatches would otherwise be cut.
        return QSize(C::kMarkerPickerWidth,
            std::max(colorsPopoverHeight(rows, picker->showDoneButton()),
                rows ? SelectViewWithCvMVC::preferredHeight(*rows, C::kMarkerPickerWidth) : 0));
    };
    showPickerPopover(picker, sender, size());
    connect(picker, &SelectViewWithCvMVC::loaded, this, [this, picker, size] {
        if (m_popover && m_popover->contentViewController() == picker)
            resizePopover(size());
    });
}

void TaskMVC::openTagsPicker(QWidget *sender, bool multi)
{
    if (multi ? m_logic->mode() != TaskPanelLogic::Mode::multi : !m_logic->checkMayEdit())
        return;
    if (!multi)
        m_logic->postEvent(QStringLiteral("push_tag"), false);
    const SDTaskPropertiesData *task = pickerTask();
    if (!task && !multi)
        return;
    DbQueue *queue = m_logic->services().context.dbQueue();
    if (!queue)
        return;
    auto *picker = multi ? new SDTagsSelectView(*queue, firstSelected())
                         : new SDTagsSelectView(*queue, *task);
    QPointer<TaskMVC> self(this);
    picker->onSelect = [self, multi, key = pickerKey(), target = pickerTarget()](SelectViewMVC &list) {
        if (!self || !self->answersFor(key))
            return;
        QStringList uids;
        bool onlyTags = true;
        for (const SDSelectViewItemPtr &item : list.selectedItems()) {
            const auto *tag = dynamic_cast<const TagSelectViewItem *>(item.get());
            if (tag && tag->record)
                uids << tag->record->uid();
            else
                onlyTags = false;
        }
        if (multi) {
            // A choice that is not all tags changes no task.
            if (onlyTags)
                self->m_logic->batchTags(uids, target.selection);
        } else {
            self->m_logic->setTags(target.taskUid, uids);
        }
    };
    showListPicker(picker, sender);
}

void TaskMVC::openPerformerPicker(QWidget *sender, bool multi)
{
    if (m_popover)
        return;
    if (multi ? m_logic->mode() != TaskPanelLogic::Mode::multi
              : !m_logic->checkMayAssignOrSchedule())
        return;
    if (!multi)
        m_logic->postEvent(QStringLiteral("push_assign"));
    DbQueue *queue = m_logic->services().context.dbQueue();
    if (!queue)
        return;
    const SDTaskPropertiesData *task = pickerTask();
    auto *picker = multi ? new SDUserSelectView(*queue, firstSelected(), false)
        : task           ? new SDUserSelectView(*queue, *task)
                         : new SDUserSelectView(*queue);
    picker->setSelectViewEmptyData(emptyData("STR_ASSIGN_TO_EMPTY_DATA_MSG", "STR_ADD_EMPLOYEE"));
    QPointer<TaskMVC> self(this);
    picker->onSelect = [self, multi, key = pickerKey(), target = pickerTarget()](SelectViewMVC &list) {
        if (!self || !self->answersFor(key))
            return;
        if (multi)
            self->m_logic->batchPerformer(employeeOf(list), target.selection);
        else
            self->m_logic->setPerformer(target.taskUid, employeeOf(list));
    };
    showListPicker(picker, sender);
}

void TaskMVC::openReassignPicker(QWidget *sender)
{
    if (m_popover || !m_logic->task())
        return;
    DbQueue *queue = m_logic->services().context.dbQueue();
    if (!queue)
        return;
    auto *picker = new SDUserSelectView(*queue, *m_logic->task());
    picker->setSelectViewEmptyData(emptyData("STR_ASSIGN_TO_EMPTY_DATA_MSG", "STR_ADD_EMPLOYEE"));
    QPointer<TaskMVC> self(this);
    picker->onSelect = [self, key = pickerKey(), target = pickerTarget()](SelectViewMVC &list) {
        if (!self || !self->answersFor(key))
            return;
        const std::optional<TaskPanelWrites::Employee> employee = employeeOf(list);
        self->m_logic->assignCopy(
            target.taskUid, employee ? std::optional<QString>(employee->login) : std::nullopt);
    };
    showListPicker(picker, sender);
}

void TaskMVC::openSharedPicker(QWidget *sender, bool multi)
{
    if (multi ? m_logic->mode() != TaskPanelLogic::Mode::multi : !m_logic->checkMayEdit())
        return;
    m_logic->postEvent(QStringLiteral("push_access"));
    DbQueue *queue = m_logic->services().context.dbQueue();
    if (!queue)
        return;
    const SDTaskPropertiesData *task = pickerTask();
    auto *picker = multi ? new SDUserSelectView(*queue, firstSelected(), true)
        : task           ? new SDUserSelectView(*queue, *task, task->sharedAccess())
                         : new SDUserSelectView(*queue, true);
    picker->setSelectViewEmptyData(emptyData("STR_ASSIGN_TO_EMPTY_DATA_MSG", "STR_ADD_EMPLOYEE"));
    QPointer<TaskMVC> self(this);
    picker->onSelect = [self, multi, key = pickerKey(), target = pickerTarget()](SelectViewMVC &list) {
        if (!self || !self->answersFor(key))
            return;
        // A choice that is not all employees changes nothing.
        const std::optional<QStringList> logins = loginsOf(list);
        if (!logins)
            return;
        if (multi)
            self->m_logic->batchSharedAccess(*logins, target.selection);
        else
            self->m_logic->setSharedAccess(target.taskUid, *logins);
    };
    showListPicker(picker, sender);
}

void TaskMVC::showListPicker(SelectViewMVC *picker, QWidget *sender)
{
    const auto size = [picker] {
        return QSize(C::kListPickerWidth,
            listPopoverHeight(picker->isLoading() || !picker->readFailure().isEmpty()
                    ? std::nullopt
                    : std::optional(picker->model()->rowCount()),
                picker->showDoneButton()));
    };
    showPickerPopover(picker, sender, size());
    // The rows arrive from a worker: the popover takes the height they need.
    connect(picker, &SelectViewMVC::loaded, this, [this, picker, size] {
        if (m_popover && m_popover->contentViewController() == picker)
            resizePopover(size());
    });
}

void TaskMVC::showPickerPopover(QWidget *picker, QWidget *sender, QSize size)
{
    showPopover(picker, sender, size);
    m_pickerKey = pickerKey();
    if (auto *list = qobject_cast<SelectViewMVC *>(picker))
        list->popover = m_popover;
    else if (auto *grid = qobject_cast<SelectViewWithCvMVC *>(picker))
        grid->popover = m_popover;
}

void TaskMVC::resizePopover(QSize size)
{
    if (!m_popover)
        return;
    if (QWidget *content = m_popover->contentViewController())
        content->setFixedSize(size);
    m_popover->setContentSize(size);
}

QStringList TaskMVC::pickerKey() const
{
    if (m_logic->mode() == TaskPanelLogic::Mode::multi)
        return QStringList { QStringLiteral("multi") } + m_logic->selectedUids();
    return { QStringLiteral("task"), m_logic->task() ? m_logic->task()->uid() : QString() };
}

bool TaskMVC::answersFor(const QStringList &key) const
{
    return pickerKey() == key;
}

void TaskMVC::openTermPicker(QWidget *sender, bool multi)
{
    closePopover();
    if (multi ? m_logic->mode() != TaskPanelLogic::Mode::multi
              : !m_logic->checkMayAssignOrSchedule())
        return;
    m_logic->postEvent(QStringLiteral("push_date"));
    // The keyboard leaves the text fields, so no edit ends under the picker.
    setFocus();
    const SDTaskPropertiesData *task = pickerTask();
    auto *picker = new SDDateTimeController(
        SDLocalization::currentLocale(), m_logic->services().context.clock());
    if (task) {
        if (task->termBegin())
            picker->date = task->termBegin();
        picker->termEndDate = task->termEnd();
        picker->timeEnabled = !task->isFullDayTask();
        picker->dateEnabled = task->termBegin().has_value();
    }
    QPointer<TaskMVC> self(this);
    picker->onChange = [self, multi, target = pickerTarget()](SDDateTimeController &c) {
        if (!self)
            return;
        const TaskPanelWrites::Term term { c.date, c.termEndDate, c.dateEnabled, c.timeEnabled };
        if (multi)
            self->m_logic->batchTerm(term, target.selection);
        else
            self->m_logic->setTerm(target.taskUid, term);
    };
    picker->setup();
    showPopover(picker, sender, QSize(C::kTermPickerWidth, C::kTermPickerHeight));
    picker->popover = m_popover.data();
}

void TaskMVC::openRepeatPicker(QWidget *sender)
{
    if (!m_logic->task() || !m_logic->checkMayAssignOrSchedule())
        return;
    m_logic->postEvent(QStringLiteral("push_repeat"));
    auto *picker
        = new SDRepeatController(SDLocalization::currentLocale(), m_logic->services().context.clock());
    picker->seriesDto = m_logic->task()->seriesDTO();
    QPointer<TaskMVC> self(this);
    picker->onCancel = [](SDRepeatController &) { };
    picker->onSelect = [self, taskUid = m_logic->task()->uid()](SDRepeatController &c) {
        if (self)
            self->m_logic->setSeries(taskUid, c.seriesDto);
    };
    picker->setup();
    showPopover(picker, sender,
        QSize(SDRepeatController::contentWidth, SDRepeatController::contentHeight));
    picker->popover = m_popover.data();
}

void TaskMVC::openStatusPicker(QWidget *sender)
{
    if (m_logic->mode() != TaskPanelLogic::Mode::multi || !m_logic->anchor())
        return;
    // The pick list marks its task read in memory: it gets a copy of the anchor.
    auto anchor = std::make_shared<SDTaskPropertiesData>(*m_logic->anchor());
    auto *picker = new SDStatusSelectView(*anchor);
    QPointer<TaskMVC> self(this);
    // The choice carries the selected tasks as they were shown when the list opened.
    picker->onSelect = [self, anchor, selection = m_logic->selectedUids(),
                           seen = m_logic->seenStatuses()](SelectViewMVC &list) {
        if (!self || list.selectedItems().empty())
            return;
        const auto *item
            = dynamic_cast<const TaskStatusSelectViewItem *>(list.selectedItems().front().get());
        if (item)
            self->m_logic->batchStatus(item->record.status, selection, seen);
    };
    showPopover(picker, sender,
        QSize(C::kStatusPickerWidth,
            listPopoverHeight(picker->model()->rowCount(), picker->showDoneButton())));
    picker->popover = m_popover;
}

} // namespace velmora
