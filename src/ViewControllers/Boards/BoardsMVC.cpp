#include "ViewControllers/Boards/BoardsMVC.h"

#include "Controls/Alerts.h"
#include "Controls/ScrollHandOff.h"
#include "ViewControllers/Boards/BoardColumnsView.h"
#include "ViewControllers/Boards/BoardConstants.h"
#include "ViewControllers/Boards/BoardIcons.h"
#include "ViewControllers/Boards/BoardLogic.h"
#include "ViewControllers/Boards/BoardTextMeasurer.h"
#include "ViewControllers/Boards/CardListScrollStyle.h"
#include "ViewControllers/Boards/SDAddStageInBoardItem.h"
#include "ViewControllers/Boards/StageCardsModel.h"
#include "ViewControllers/Boards/StageCardsTableView.h"
#include "ViewControllers/Main/MainMVC.h"

#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QHideEvent>
#include <QLabel>
#include <QPropertyAnimation>
#include <QScrollArea>
#include <QScopedValueRollback>
#include <QScrollBar>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace velmora {

namespace {

QPointer<BoardsMVC> &sharedScreen()
{
    static QPointer<BoardsMVC> screen;
    return screen;
}

} // namespace

BoardsMVC::BoardsMVC(
    BoardServices services, QWidget *parent, std::unique_ptr<BoardTextMeasurer> measurer)
    : QWidget(parent)
    , m_measurer(std::make_unique<CachingBoardTextMeasurer>(
          measurer ? std::move(measurer) : std::make_unique<FontBoardTextMeasurer>()))
    , m_logic(nullptr)
    , m_titleBar(new QWidget(this))
    , m_title(new QLabel(m_titleBar))
    , m_menuButton(new QToolButton(m_titleBar))
    , m_scroll(new QScrollArea(this))
    , m_columns(nullptr)
    , m_addStage(nullptr)
{
    setObjectName(QStringLiteral("BoardsMVC"));
    if (!services.showError)
        services.showError = [](const QString &text) { Alerts::showErrorMessage(text); };
    m_logic = new BoardLogic(std::move(services), this);
    m_columns = new BoardColumnsView(*m_logic);
    m_addStage = new SDAddStageInBoardItem(*m_logic, m_columns);

    openMenu = [](const QList<menuItem> &items, QWidget *sender, std::optional<QPoint> at) {
        if (MainMVC *content = MainMVC::shared())
            content->openMenuWithItems(
                items, nullptr, nullptr, sender, BoardLook::kMenuWidth, at);
    };

    m_titleBar->setObjectName(QStringLiteral("v_titleBoard"));
    m_titleBar->setFixedHeight(BoardLook::kTitleBarHeight);
    m_title->setObjectName(QStringLiteral("l_boardTitle"));
    m_title->setTextFormat(Qt::PlainText);
    m_title->setFont(BoardLook::boardTitleFont());
    m_menuButton->setObjectName(QStringLiteral("b_boardMenu"));
    m_menuButton->setAutoRaise(true);
    m_menuButton->setIcon(QIcon(QPixmap::fromImage(BoardIcons::image(QStringLiteral("more"), 20))));
    m_menuButton->setIconSize(QSize(20, 20));
    m_menuButton->setFixedSize(30, 30);
    connect(m_menuButton, &QToolButton::clicked, this, &BoardsMVC::boardMenuClicked);
    auto *bar = new QHBoxLayout(m_titleBar);
    bar->setContentsMargins(BoardLook::kBoardPadding + 4, 0, BoardLook::kBoardPadding, 0);
    bar->addWidget(m_title, 1);
    bar->addWidget(m_menuButton);

    m_scroll->setObjectName(QStringLiteral("collectionView"));
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The board's own bar is drawn plainly (CardListScrollStyle): the program's style shades a
    // groove the whole width of the board with gradients, filled span by span on helper threads
    // at every paint, which cost the first paint of a wide board more than all its cards.
    m_scroll->horizontalScrollBar()->setStyle(&CardListScrollStyle::board());
    m_scroll->setWidgetResizable(false);
    m_scroll->setWidget(m_columns);
    // The board lies over the main window's background: the row of columns paints none.
    m_columns->setAutoFillBackground(false);
    m_scroll->viewport()->setAutoFillBackground(false);
    // Transparent through attributes, not a style sheet: a sheet on the scroll area puts every
    // column, card list, label and scroll bar of the board under the sheet's style, which
    // matches rules at every size hint and paint (a third of a board's first paint).
    m_scroll->setAutoFillBackground(false);
    m_scroll->viewport()->installEventFilter(this);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_titleBar);
    layout->addWidget(m_scroll, 1);

    connect(m_logic, &BoardLogic::boardReset, this, [this] {
        const QStringList before = m_shownKeys;
        rebuildColumns();
        // The board fades in when its columns change (another board, the archive view, a stage
        // added or gone); a refresh of the same columns (a card edited in the card panel, a sync)
        // only redraws them.
        if (m_shownKeys != before)
            fadeIn();
    });
    connect(m_logic, &BoardLogic::loaded, this, [this] {
        if (!m_logic->boardUid())
            m_title->clear();
        else if (m_logic->boardInfo())
            m_title->setText(m_logic->boardInfo()->name());
    });
    connect(m_logic, &BoardLogic::columnChanged, this, [this](const QString &key) {
        if (SDStagesItemCV *column = this->column(key))
            column->refresh();
    });
    connect(m_logic, &BoardLogic::stageTitleEditRequested, this, [this](const QString &key) {
        if (SDStagesItemCV *column = this->column(key)) {
            column->beginTitleEditing();
            m_scroll->ensureWidgetVisible(column, 0, 0);
        }
    });
    connect(m_logic, &BoardLogic::stageTitleShown, this,
        [this](const QString &key, const QString &text) {
            if (SDStagesItemCV *column = this->column(key))
                column->showTitleText(text);
        });
    connect(m_logic, &BoardLogic::cardTitleEditRequested, this, [this](const QString &uid) {
        if (SDStagesItemCV *column = columnOfCard(uid)) {
            column->beginCardTitleEditing(uid);
            m_scroll->ensureWidgetVisible(column, 0, 0);
        }
    });
    connect(m_logic, &BoardLogic::cardSelected, this, [this](const QString &uid) {
        // The card panel opens beside the board and narrows it: the opened card's column, cut
        // at the right edge by the panel or by the window, is brought whole into sight.
        m_cardInSight = uid;
        keepOpenedCardInSight();
        QTimer::singleShot(0, this, &BoardsMVC::keepOpenedCardInSight);
        emit cardSelected(uid);
    });
    // A sideways scroll of the user's own lets go of the opened card.
    connect(m_scroll->horizontalScrollBar(), &QScrollBar::valueChanged, this, [this] {
        if (!m_bringingIntoSight)
            m_cardInSight.clear();
    });
    connect(m_logic, &BoardLogic::loaded, this, [this] {
        if (!m_cardInSight.isEmpty() && !m_logic->card(m_cardInSight))
            m_cardInSight.clear();
    });
    rebuildColumns();
}

BoardsMVC::~BoardsMVC()
{
    // The columns' drags and edits end before the board they report to. The pointer is
    // cleared and the filter removed first: the viewport's own destruction sends events to
    // this filter while the scroll area is already half destroyed.
    QScrollArea *scroll = m_scroll;
    m_scroll = nullptr;
    if (scroll) {
        scroll->viewport()->removeEventFilter(this);
        delete scroll;
    }
}

BoardsMVC *BoardsMVC::shared()
{
    return sharedScreen().data();
}

void BoardsMVC::setShared(BoardsMVC *screen)
{
    sharedScreen() = screen;
}

const std::optional<QString> &BoardsMVC::boardUid() const
{
    return m_logic->boardUid();
}

void BoardsMVC::setBoardUid(const std::optional<QString> &uid, std::function<void()> whenLoaded)
{
    if (!uid)
        m_title->clear();
    m_logic->setBoardUid(uid, std::move(whenLoaded));
}

void BoardsMVC::recreateBoard()
{
    m_logic->recreateBoard();
}

void BoardsMVC::whenLoaded(std::function<void()> callback)
{
    if (!callback)
        return;
    // One turn later, after the columns out of view have been filled too.
    QPointer<BoardsMVC> self(this);
    m_logic->whenLoaded([self, callback = std::move(callback)] {
        if (self)
            QTimer::singleShot(0, self, callback);
    });
}

void BoardsMVC::reloadViewCollectionView()
{
    layoutColumns();
}

bool BoardsMVC::dragCardInProgress() const
{
    return m_logic->dragCardInProgress();
}

void BoardsMVC::setBoardTitle(const QString &title)
{
    m_title->setText(title);
}

SDStagesItemCV *BoardsMVC::column(const QString &key) const
{
    return m_columnWidgets.value(key).data();
}

QList<SDStagesItemCV *> BoardsMVC::columns() const
{
    QList<SDStagesItemCV *> out;
    for (const BoardLogic::Column &stage : m_logic->stages())
        if (SDStagesItemCV *c = column(stage.stage.uid()))
            out << c;
    return out;
}

SDStagesItemCV *BoardsMVC::columnOfCard(const QString &cardUid) const
{
    const Card *card = m_logic->card(cardUid);
    if (!card)
        return nullptr;
    return column(card->stage().value_or(QString(BoardLook::unsortedUid)));
}

void BoardsMVC::keepOpenedCardInSight()
{
    if (!m_scroll || m_cardInSight.isEmpty())
        return;
    SDStagesItemCV *column = columnOfCard(m_cardInSight);
    if (!column || !column->isVisible())
        return;
    const QScopedValueRollback<bool> bringing(m_bringingIntoSight, true);
    m_scroll->ensureWidgetVisible(column, 0, 0);
}

void BoardsMVC::rebuildColumns()
{
    // Columns are kept by stage, so a rebuild that keeps a stage keeps its widget.
    QHash<QString, QPointer<SDStagesItemCV>> kept;
    QList<QWidget *> items;
    for (const BoardLogic::Column &stage : m_logic->stages()) {
        const QString key = stage.stage.uid();
        SDStagesItemCV *widget = m_columnWidgets.take(key).data();
        // Columns of the board shown before are used again: making a column's widgets costs
        // more than filling it.
        while (!widget && !m_pool.isEmpty())
            if ((widget = m_pool.takeLast().data()))
                widget->setStage(key);
        if (!widget) {
            widget = new SDStagesItemCV(*m_logic, *m_measurer, m_columns);
            widget->setStage(key);
            widget->openMenu = [this](const QList<menuItem> &menu, QWidget *sender,
                                   std::optional<QPoint> at) {
                if (openMenu)
                    openMenu(menu, sender, at);
            };
            ScrollHandOff::install(*widget->tableView(), *m_scroll);
        }
        kept.insert(key, widget);
        items << widget;
    }
    for (const QPointer<SDStagesItemCV> &gone : std::as_const(m_columnWidgets)) {
        if (!gone)
            continue;
        gone->hide();
        gone->setStage(QString());
        if (m_pool.size() < kColumnPool)
            m_pool << gone;
        else
            gone->deleteLater();
    }
    m_columnWidgets = kept;
    m_shownKeys.clear();
    for (const BoardLogic::Column &stage : m_logic->stages())
        m_shownKeys << stage.stage.uid();
    m_addStage->setVisible(m_logic->showsAddStageItem());
    if (m_logic->showsAddStageItem())
        items << m_addStage;
    m_columns->setItems(items);
    layoutColumns();
    // The columns in view are filled before the board is painted, the others right after.
    const QRect inView(m_columns->mapFrom(m_scroll->viewport(), QPoint(0, 0)),
        m_scroll->viewport()->size());
    QList<QPointer<SDStagesItemCV>> later;
    for (QWidget *item : items) {
        item->show();
        auto *column = qobject_cast<SDStagesItemCV *>(item);
        if (!column)
            continue;
        if (column->geometry().intersects(inView))
            column->refresh();
        else
            later << column;
    }
    if (!later.isEmpty())
        QTimer::singleShot(0, this, [later] {
            for (const QPointer<SDStagesItemCV> &column : later)
                if (column)
                    column->refresh();
        });
}

void BoardsMVC::layoutColumns()
{
    if (!m_scroll)
        return;
    const int height = std::max(0, m_scroll->viewport()->height() - BoardLook::kColumnHeightInset);
    m_columns->setItemHeight(height);
    for (const QPointer<SDStagesItemCV> &column : std::as_const(m_columnWidgets))
        if (column)
            column->setColumnHeight(height);
}

void BoardsMVC::fadeIn()
{
    if (!m_animated || !isVisible())
        return;
    auto *effect = new QGraphicsOpacityEffect(m_columns);
    effect->setOpacity(0);
    m_columns->setGraphicsEffect(effect);
    auto *animation = new QPropertyAnimation(effect, "opacity", effect);
    animation->setDuration(200);
    animation->setStartValue(0.0);
    animation->setEndValue(1.0);
    QPointer<BoardColumnsView> columns(m_columns);
    connect(animation, &QPropertyAnimation::finished, this, [columns] {
        // The effect renders the whole row off screen: it goes once the fade is over.
        if (columns)
            columns->setGraphicsEffect(nullptr);
    });
    animation->start();
}

void BoardsMVC::boardMenuClicked()
{
    if (openMenu)
        openMenu(m_logic->boardMenuItems(), m_menuButton, std::nullopt);
}

bool BoardsMVC::eventFilter(QObject *watched, QEvent *event)
{
    if (m_scroll && watched == m_scroll->viewport() && event->type() == QEvent::Resize) {
        layoutColumns();
        // A turn later: the scroll area sets the bar's new range after its viewport's resize.
        if (!m_cardInSight.isEmpty())
            QTimer::singleShot(0, this, &BoardsMVC::keepOpenedCardInSight);
    }
    return QWidget::eventFilter(watched, event);
}

void BoardsMVC::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    // The board left the middle pane (not a minimised window): the task panel has the right
    // pane again.
    if (!event->spontaneous() && m_logic->services().showTaskPanel)
        m_logic->services().showTaskPanel();
}

} // namespace velmora
