#include "ViewControllers/Boards/SDStagesItemCV.h"

#include "Core/Database/GuiThreadGuard.h"
#include "Controls/MSDWrappingTextField.h"
#include "Controls/Palette.h"
#include "Controls/TextFieldItemEditor.h"
#include "Core/Localization/SDLoc.h"
#include "Core/Utils/Clock.h"
#include "Core/Utils/ColorUtils.h"
#include "ViewControllers/Boards/BoardConstants.h"
#include "ViewControllers/Boards/BoardIcons.h"
#include "ViewControllers/Boards/BoardLogic.h"
#include "ViewControllers/Boards/BoardMetrics.h"
#include "ViewControllers/Boards/CardCellDelegate.h"
#include "ViewControllers/Boards/RoundedTile.h"
#include "ViewControllers/Boards/StageCardsModel.h"
#include "ViewControllers/Boards/StageCardsTableView.h"

#include <QApplication>
#include <QDrag>
#include <QDragEnterEvent>
#include <QHeaderView>
#include <QLabel>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QTextCursor>
#include <QTimer>
#include <QToolButton>

#include <cmath>

namespace velmora {

namespace {

constexpr int kMenuButton = 24;

QIcon iconOf(const QString &name, int side)
{
    return QIcon(QPixmap::fromImage(BoardIcons::image(name, side)));
}

} // namespace

SDStagesItemCV::SDStagesItemCV(BoardLogic &logic, const BoardTextMeasurer &measurer, QWidget *parent)
    : QWidget(parent)
    , m_logic(logic)
    , m_measurer(measurer)
    , m_title(new QLabel(this))
    , m_count(new QLabel(this))
    , m_cost(new QLabel(this))
    , m_menu(new QToolButton(this))
    , m_addCard(new QToolButton(this))
    , m_table(new StageCardsTableView(logic, this))
    , m_model(new StageCardsModel(logic, QString(), this))
{
    setObjectName(QStringLiteral("SDStagesItemCV"));
    setFixedWidth(BoardLook::kColumnWidth);
    setAttribute(Qt::WA_TranslucentBackground);
    setAcceptDrops(true);

    m_title->setObjectName(QStringLiteral("l_stageTitle"));
    m_title->setTextFormat(Qt::PlainText);
    m_title->setWordWrap(true);
    m_title->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_title->setFont(BoardLook::stageTitleFont());
    // Presses on the title start a stage drag on the column.
    m_title->setAttribute(Qt::WA_TransparentForMouseEvents);
    QPalette black = m_title->palette();
    black.setColor(QPalette::WindowText, BoardLook::titleText());
    m_title->setPalette(black);

    for (QLabel *label : { m_count, m_cost }) {
        label->setTextFormat(Qt::PlainText);
        label->setFont(BoardLook::smallFont());
        label->setAttribute(Qt::WA_TransparentForMouseEvents);
        QPalette grey = label->palette();
        grey.setColor(QPalette::WindowText, BoardLook::secondaryText());
        label->setPalette(grey);
    }
    m_count->setObjectName(QStringLiteral("l_cardsCount"));
    m_cost->setObjectName(QStringLiteral("b_costStage"));
    m_cost->setAlignment(Qt::AlignRight | Qt::AlignVCenter);

    m_menu->setObjectName(QStringLiteral("b_mainMenuStage"));
    m_menu->setAutoRaise(true);
    m_menu->setIcon(iconOf(QStringLiteral("more"), 16));
    m_menu->setIconSize(QSize(16, 16));
    m_menu->setFixedSize(kMenuButton, kMenuButton);
    connect(m_menu, &QToolButton::clicked, this, &SDStagesItemCV::stageMenuClicked);

    m_addCard->setObjectName(QStringLiteral("b_addCard"));
    m_addCard->setAutoRaise(true);
    m_addCard->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_addCard->setIcon(iconOf(QStringLiteral("plus"), 11));
    m_addCard->setIconSize(QSize(11, 11));
    m_addCard->setText(SDLoc::STR_CARD_ADD());
    m_addCard->setFont(BoardLook::cardTextFont());
    connect(m_addCard, &QToolButton::clicked, this, &SDStagesItemCV::addCardClicked);

    m_table->setCardsModel(m_model);
    if (auto *cells = qobject_cast<CardCellDelegate *>(m_table->itemDelegate()))
        cells->editorFactory = [this](QWidget *parent, const QModelIndex &index) {
            return createCardTitleEditor(parent, index);
        };
    // A refresh resets the rows and the view drops its editor, reporting a focus loss: that is
    // no end of the user's typing, which goes on in a new editor (refresh()).
    connect(m_model, &QAbstractItemModel::modelAboutToBeReset, this, [this] {
        if (m_cardTitleEditor) {
            m_cardTitleText = m_cardTitleEditor->text();
            m_cardTitleEditor = nullptr;
        }
    });
    if (m_logic.services().taskListHasTasks)
        m_table->taskListHasTasks = m_logic.services().taskListHasTasks;
    connect(m_table, &StageCardsTableView::cardClicked, this,
        [this](const QString &uid) { m_logic.cardClicked(uid); });
    connect(m_table, &StageCardsTableView::menuRequested, this,
        [this](const QString &uid, const QPoint &anchor) {
            if (openMenu)
                openMenu(m_logic.cardMenuItems(uid), m_table->viewport(), anchor);
        });
}

SDStagesItemCV::~SDStagesItemCV() = default;

TextFieldItemEditor *SDStagesItemCV::cardTitleEditor() const
{
    return m_cardTitleEditor.data();
}

MSDWrappingTextField *SDStagesItemCV::cardTitleField() const
{
    return m_cardTitleEditor ? qobject_cast<MSDWrappingTextField *>(m_cardTitleEditor->fieldWidget())
                             : nullptr;
}

void SDStagesItemCV::setStage(const QString &key)
{
    if (key == m_key)
        return;
    closeTitleField();
    closeCardTitleField();
    m_key = key;
    m_model->setStageKey(key);
    // Nothing of another stage shows until the column is filled.
    m_model->setRows({});
}

void SDStagesItemCV::setColumnHeight(int height)
{
    if (height == m_columnHeight)
        return;
    m_columnHeight = height;
    setFixedHeight(std::max(height, 0));
    m_bodyHeight = std::min(m_columnHeight, m_contentHeight);
    layoutParts();
    update();
}

void SDStagesItemCV::refresh()
{
    const std::optional<int> index = m_logic.columnIndex(m_key);
    if (!index)
        return;
    const BoardLogic::Column &column = m_logic.stages()[size_t(*index)];
    m_pseudo = column.pseudo;
    if (!m_titleField)
        m_title->setText(column.stage.name());

    // An empty colour is the palette's stage colour; an unreadable one shows no fill.
    const std::optional<QString> &color = column.stage.color();
    if (!color)
        m_bodyColor.reset();
    else if (color->isEmpty())
        m_bodyColor = Palette::backgroundStages();
    else
        m_bodyColor = ColorUtils::colorFromHex(*color);

    applyHeaderColors();

    const std::vector<const Card *> cards = m_logic.cardsOf(m_key);
    m_count->setText(SDLoc::STR_BOARD_CARDS() + QStringLiteral(": ")
        + QString::number(m_logic.storedCardCount(m_key)));
    m_cost->setText(QString::number(BoardMetrics::costTotal(cards)));

    const bool manages = Board::managesBoard(m_logic.userRoleInBoard());
    m_menu->setEnabled(manages);
    m_addCard->setEnabled(manages);
    m_addCard->setVisible(!m_pseudo);

    std::vector<CardRow> rows;
    rows.reserve(cards.size());
    const Clock &clock = m_logic.services().clock ? *m_logic.services().clock : Clock::system();
    // The column's stage height is its rows with the spacing below each (BoardMetrics).
    qreal cardsHeight = 0;
    const StageCardsModel::RowContext context(m_logic, m_measurer, clock);
    for (const Card *card : cards) {
        rows.push_back(StageCardsModel::rowFor(*card, context));
        cardsHeight += rows.back().height + BoardLook::kCardSpacing;
    }
    // A title typed into a row that goes away (the card was dropped) goes with it.
    if (!m_cardTitleUid.isEmpty() && !m_logic.card(m_cardTitleUid))
        closeCardTitleField();
    // The table takes the rows' heights as they come (StageCardsTableView), not at the next
    // layout: a row scrolled to or edited right after a change is already where it is drawn.
    m_model->setRows(std::move(rows));

    m_cardsHeight = cardsHeight;
    // While the title is typed the header keeps the typed text's height.
    fitTitleHeight(m_titleField ? m_titleField->text() : column.stage.name());
    // The title being typed goes on, with its text, in an editor on the refreshed row.
    if (!m_cardTitleUid.isEmpty() && !m_cardTitleEditor) {
        const QString typed = m_cardTitleText;
        if (openCardTitleEditor())
            cardTitleChanged(typed);
        else
            endCardTitle(typed);
    }
}

void SDStagesItemCV::updateContentHeight()
{
    const int chrome = m_pseudo ? BoardLook::kColumnChrome - BoardLook::kAddCardStrip
                                : BoardLook::kColumnChrome;
    m_contentHeight = chrome + m_titleHeight + int(std::ceil(m_cardsHeight));
    m_bodyHeight = std::min(m_columnHeight, m_contentHeight);
    layoutParts();
    update();
}

void SDStagesItemCV::applyHeaderColors()
{
    // The header's texts and buttons stay readable on dark stage colours: white there, black
    // (grey for the figures) on light ones, by the same brightness rule as the program's chips.
    const bool dark = m_bodyColor
        && 0.3 * m_bodyColor->redF() + 0.59 * m_bodyColor->greenF() + 0.11 * m_bodyColor->blueF()
            <= 0.5;
    // The header only changes between the two looks. Setting them again at every fill of every
    // column re-parses the strip's style sheet and re-polishes the buttons, which cost a
    // board's first paint more than filling its cards.
    if (m_headerDark == dark)
        return;
    m_headerDark = dark;
    const QColor title = dark ? QColor(Qt::white) : BoardLook::titleText();
    const QColor figures = dark ? QColor(255, 255, 255, 215) : BoardLook::secondaryText();
    QPalette titlePalette = m_title->palette();
    titlePalette.setColor(QPalette::WindowText, title);
    m_title->setPalette(titlePalette);
    for (QLabel *label : { m_count, m_cost }) {
        QPalette p = label->palette();
        p.setColor(QPalette::WindowText, figures);
        label->setPalette(p);
    }
    m_menu->setIcon(QIcon(QPixmap::fromImage(BoardIcons::image(QStringLiteral("more"), 16, title))));
    m_addCard->setIcon(QIcon(QPixmap::fromImage(BoardIcons::image(QStringLiteral("plus"), 11, figures))));
    QPalette button = m_addCard->palette();
    button.setColor(QPalette::ButtonText, figures);
    m_addCard->setPalette(button);
    // Every state is drawn here, as shades over the column's own colour: the style's light
    // panel under the pointer would put a white label on white.
    m_addCard->setStyleSheet(
        QStringLiteral("QToolButton { color: %1; border: none; border-radius: 5px;"
                       " background: transparent; padding: 2px 4px; }"
                       "QToolButton:hover { background: rgba(0, 0, 0, 26); }"
                       "QToolButton:pressed { background: rgba(0, 0, 0, 51); }"
                       "QToolButton:disabled { background: transparent; }")
            .arg(figures.name(QColor::HexArgb)));
}

void SDStagesItemCV::layoutParts()
{
    const int left = 12;
    const int stripHeight = m_pseudo ? 0 : BoardLook::kAddCardStrip;
    m_title->setGeometry(left, BoardLook::kHeaderTop, BoardLook::kStageTitleWidth, m_titleHeight);
    if (m_titleField) {
        const int fieldWidth = BoardLook::kStageTitleWidth + 8;
        m_titleField->setGeometry(left - 4, BoardLook::kHeaderTop - 4, fieldWidth,
            std::max({ m_titleHeight + 8, m_titleField->heightForWidth(fieldWidth), 26 }));
    }
    m_menu->move(BoardLook::kColumnWidth - 10 - kMenuButton, BoardLook::kHeaderTop - 4);
    const int countTop = BoardLook::kHeaderTop + m_titleHeight + 6;
    m_count->setGeometry(left, countTop, 150, BoardLook::kHeaderLine);
    m_cost->setGeometry(BoardLook::kColumnWidth - 12 - 90, countTop, 90, BoardLook::kHeaderLine);
    const int tableTop = 46 + m_titleHeight;
    const int tableHeight = std::max(0, m_bodyHeight - tableTop - stripHeight);
    // The rest of the column's width holds the scroll bar when the cards need one.
    m_table->setGeometry(left, tableTop, BoardLook::kColumnWidth - left, tableHeight);
    m_addCard->setGeometry(left - 4, m_bodyHeight - stripHeight + 4, BoardLook::kCardWidth,
        stripHeight - 8);
}

void SDStagesItemCV::resizeEvent(QResizeEvent *)
{
    layoutParts();
}

void SDStagesItemCV::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    if (m_bodyColor)
        RoundedTile::paint(painter, QRect(0, 0, width(), m_bodyHeight),
            { *m_bodyColor, QColor(), 0, BoardLook::kColumnRadius, 0.0 });
    painter.setRenderHint(QPainter::Antialiasing);
    // A stage dragged over this column would exchange places with it.
    if (property("dropTarget").toBool()) {
        painter.setPen(QPen(QColor(0xF5, 0xB4, 0x49), 2));
        painter.drawRoundedRect(QRectF(1, 1, width() - 2, std::max(m_bodyHeight, 60) - 2),
            BoardLook::kColumnRadius, BoardLook::kColumnRadius);
    }
}

// ---- titles typed in place: the one place that makes the editors ----

void SDStagesItemCV::beginTitleEditing()
{
    if (m_titleField || m_logic.editingStage() != m_key)
        return;
    // Typed on as many lines as the title takes, as it is shown.
    auto *field = new MSDWrappingTextField(QString(), this);
    m_titleField = field;
    field->setObjectName(QStringLiteral("titleField"));
    field->setFont(BoardLook::stageTitleFont());
    field->setText(m_title->text());
    m_title->hide();
    const QString key = m_key;
    QPointer<SDStagesItemCV> self(this);
    QPointer<MSDWrappingTextField> guard(field);
    // A field that was closed reports nothing more (hiding it loses the focus).
    auto live = [self, guard] { return self && guard && self->m_titleField == guard.data(); };
    auto commit = [self, key, live](std::optional<qreal>, std::optional<QString> text) {
        if (!live())
            return;
        self->closeTitleField();
        self->m_logic.commitStageTitle(key, text);
    };
    field->endEditing_handler = commit;
    field->resign_handler = commit;
    field->cancelEditing_handler = [self, key, live] {
        if (!live())
            return;
        self->closeTitleField();
        self->m_logic.cancelStageTitle(key);
    };
    field->change_handler = [self, key, live](std::optional<qreal>, std::optional<QString> text) {
        if (!live())
            return;
        self->m_logic.typeStageTitle(key, text.value_or(QString()));
        self->fitTitleHeight(text.value_or(QString()));
    };
    fitTitleHeight(field->text());
    field->show();
    QTimer::singleShot(0, this, [guard] {
        if (guard) {
            guard->activateWindow();
            guard->setFocus(Qt::OtherFocusReason);
            guard->selectAll();
        }
    });
}

void SDStagesItemCV::showTitleText(const QString &text)
{
    if (!m_titleField || m_titleField->text() == text)
        return;
    const QTextCursor cursor = m_titleField->textCursor();
    const bool allSelected = cursor.hasSelection() && cursor.selectionStart() == 0
        && cursor.selectionEnd() == m_titleField->text().size();
    m_titleField->setText(text);
    if (allSelected)
        m_titleField->selectAll();
    else
        m_titleField->moveCursor(QTextCursor::End);
    fitTitleHeight(text);
}

void SDStagesItemCV::closeTitleField()
{
    if (!m_titleField)
        return;
    MSDWrappingTextField *field = m_titleField;
    m_titleField = nullptr;
    field->hide();
    field->deleteLater();
    m_title->show();
    fitTitleHeight(m_title->text());
}

void SDStagesItemCV::fitTitleHeight(const QString &text)
{
    m_titleHeight = int(std::ceil(m_measurer.height(BoardTextMeasurer::Kind::StageTitle, text,
        BoardLook::kStageTitleWidth)));
    updateContentHeight();
}

void SDStagesItemCV::beginCardTitleEditing(const QString &cardUid)
{
    if (m_logic.cardTitleEditing() != cardUid || !m_model->rowOf(cardUid))
        return;
    closeCardTitleField();
    m_cardTitleUid = cardUid;
    m_cardTitleText.clear();
    if (!openCardTitleEditor())
        m_cardTitleUid.clear();
}

bool SDStagesItemCV::openCardTitleEditor()
{
    const std::optional<int> row = m_model->rowOf(m_cardTitleUid);
    if (!row)
        return false;
    const QModelIndex index = m_model->index(*row, 0);
    m_table->scrollTo(index, QAbstractItemView::EnsureVisible);
    m_table->edit(index);
    if (!m_cardTitleEditor)
        return false;
    // Once the column is laid out and shown, the field takes the keyboard.
    QPointer<TextFieldItemEditor> guard(m_cardTitleEditor);
    QTimer::singleShot(0, this, [guard] {
        if (guard && guard->isVisible()) {
            guard->activateWindow();
            guard->setFocus(Qt::OtherFocusReason);
        }
    });
    return true;
}

QWidget *SDStagesItemCV::createCardTitleEditor(QWidget *parent, const QModelIndex &index)
{
    if (m_cardTitleUid.isEmpty() || index.data(StageCardsModel::UidRole).toString() != m_cardTitleUid)
        return nullptr;
    TextFieldItemEditor *editor = TextFieldItemEditor::create(
        m_table->itemDelegate(), parent, index, TextFieldItemEditor::Form::Wrapping);
    editor->setObjectName(QStringLiteral("cardTitleEditor"));
    QWidget *field = editor->fieldWidget();
    field->setFont(BoardLook::cardTitleFont());
    field->setStyleSheet(QStringLiteral(
        "QTextEdit { background: white; border: 1px solid #F5B449; border-radius: 4px; }"));
    TextFieldItemEditor::setEditorData(editor, m_cardTitleText);
    QPointer<SDStagesItemCV> self(this);
    QPointer<TextFieldItemEditor> guard(editor);
    // An editor this column let go of (a refresh replaced it) reports nothing.
    auto current = [self, guard] { return self && guard && self->m_cardTitleEditor == guard; };
    editor->onCommit = [self, current](const QString &text, TextFieldItemEditor::End) {
        if (current())
            self->endCardTitle(text);
    };
    editor->onCancel = [self, current] {
        if (current())
            self->endCardTitle(QString());
    };
    editor->onChange = [self, current](qreal, const QString &text) {
        if (current())
            self->cardTitleChanged(text);
    };
    m_cardTitleEditor = editor;
    return editor;
}

void SDStagesItemCV::cardTitleChanged(const QString &text)
{
    m_logic.typeCardTitle(m_cardTitleUid, text);
    // The row grows with the typed title, and the column with it.
    const qreal change = m_model->setTypedTitleHeight(m_cardTitleUid,
        m_measurer.height(BoardTextMeasurer::Kind::CardTitle, text, BoardLook::kCardTitleWidth));
    if (change != 0) {
        m_cardsHeight += change;
        updateContentHeight();
    }
    if (const std::optional<int> row = m_model->rowOf(m_cardTitleUid))
        m_table->scrollTo(m_model->index(*row, 0), QAbstractItemView::EnsureVisible);
    m_table->relayoutEditors();
}

void SDStagesItemCV::endCardTitle(const QString &text)
{
    const QString uid = m_cardTitleUid;
    TextFieldItemEditor *editor = m_cardTitleEditor;
    m_cardTitleUid.clear();
    m_cardTitleText.clear();
    m_cardTitleEditor = nullptr;
    if (editor)
        m_table->closeTitleEditor(editor);
    if (uid.isEmpty())
        return;
    // Stored or dropped (Escape sends no text, which drops the new card) once the view is done
    // with its editor: the board refreshes this column's rows, which the view may be handling
    // right now.
    BoardLogic *logic = &m_logic;
    QTimer::singleShot(0, logic, [logic, uid, text] { logic->commitCardTitle(uid, text); });
}

void SDStagesItemCV::closeCardTitleField()
{
    m_cardTitleUid.clear();
    m_cardTitleText.clear();
    if (TextFieldItemEditor *editor = m_cardTitleEditor) {
        m_cardTitleEditor = nullptr;
        m_table->closeTitleEditor(editor);
    }
}

// ---- commands ----

void SDStagesItemCV::stageMenuClicked()
{
    if (openMenu)
        openMenu(m_logic.stageMenuItems(m_key), m_menu, std::nullopt);
}

void SDStagesItemCV::addCardClicked()
{
    m_logic.addCard(m_key);
}

void SDStagesItemCV::mousePressEvent(QMouseEvent *event)
{
    m_pressAt.reset();
    if (event->button() == Qt::LeftButton
        && event->position().y() < 46 + m_titleHeight)
        m_pressAt = event->position().toPoint();
    QWidget::mousePressEvent(event);
}

void SDStagesItemCV::mouseMoveEvent(QMouseEvent *event)
{
    if (m_pressAt && (event->buttons() & Qt::LeftButton)
        && (event->position().toPoint() - *m_pressAt).manhattanLength()
            >= QApplication::startDragDistance()) {
        m_pressAt.reset();
        startStageDrag();
        return;
    }
    QWidget::mouseMoveEvent(event);
}

void SDStagesItemCV::dragEnterEvent(QDragEnterEvent *event)
{
    if (m_logic.canAcceptCardDrop(event->mimeData())) {
        event->setDropAction(Qt::MoveAction);
        event->accept();
        return;
    }
    event->ignore();
}

void SDStagesItemCV::dragMoveEvent(QDragMoveEvent *event)
{
    if (m_logic.canAcceptCardDrop(event->mimeData())) {
        event->setDropAction(Qt::MoveAction);
        event->accept();
        return;
    }
    event->ignore();
}

void SDStagesItemCV::dropEvent(QDropEvent *event)
{
    const bool onHeader = event->position().y() < 46 + m_titleHeight;
    const int row = onHeader ? 0 : m_model->rowCount();
    if (m_logic.dropCards(m_key, row, event->mimeData())) {
        event->setDropAction(Qt::MoveAction);
        event->accept();
        return;
    }
    event->ignore();
}

void SDStagesItemCV::startStageDrag()
{
    const std::optional<int> index = m_logic.columnIndex(m_key);
    if (!index || !m_logic.canDragStage(*index))
        return;
    QMimeData *data = m_logic.stageDragData(*index);
    if (!data)
        return;
    QPointer<SDStagesItemCV> self(this);
    auto *drag = new QDrag(this);
    drag->setMimeData(data);
    const qreal ratio = devicePixelRatioF();
    QPixmap picture(QSize(width(), std::min(height(), m_bodyHeight)) * ratio);
    picture.setDevicePixelRatio(ratio);
    picture.fill(Qt::transparent);
    render(&picture);
    drag->setPixmap(picture);
    if (const std::function<Qt::DropAction(QDrag &)> runner = dragRunner)
        runner(*drag);
    else {
        // The person drags; the GUI thread waits for nobody else.
        const GuiThreadGuard::PersonsTurn dragging;
        drag->exec(Qt::MoveAction, Qt::MoveAction);
    }
    if (self)
        drag->deleteLater();
}

} // namespace velmora
