#pragma once

#include "Controls/menuItem.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class QDrag;
class QLabel;
class QToolButton;

namespace velmora {

class BoardLogic;
class BoardTextMeasurer;
class MSDWrappingTextField;
class StageCardsModel;
class StageCardsTableView;
class TextFieldItemEditor;

// One column of the board: a stage or a pseudo-stage. The header holds the title (wrapped at
// 204, typed in place when renamed or new, the header growing with each line typed), the card
// count (of stored cards: a card being named counts once it is), the cost sum and the stage menu
// button; below it the stage's cards (StageCardsTableView over StageCardsModel, painted by
// CardCellDelegate) and, for stored stages, the add-card strip. The body is coloured with the
// stage's colour and is as tall as its cards need, up to the column's height; the cards scroll
// beyond that. Dragging the header moves the stage.
//
// Everything shown comes from the board (refresh()); every command goes to it.
//
// GUI thread only.
class SDStagesItemCV : public QWidget
{
    Q_OBJECT

public:
    using MenuOpener
        = std::function<void(const QList<menuItem> &items, QWidget *sender, std::optional<QPoint> at)>;

    SDStagesItemCV(BoardLogic &logic, const BoardTextMeasurer &measurer, QWidget *parent = nullptr);
    ~SDStagesItemCV() override;

    void setStage(const QString &key);
    const QString &stageUid() const { return m_key; }
    // Fills the header and the cards from the board.
    void refresh();
    // The item's height: the board's viewport less 40.
    void setColumnHeight(int height);

    MenuOpener openMenu;
    // Runs a stage drag (QDrag::exec by default; tests replace it).
    std::function<Qt::DropAction(QDrag &)> dragRunner;

    QLabel *l_stageTitle() const { return m_title; }
    MSDWrappingTextField *titleField() const { return m_titleField; }
    QLabel *l_cardsCount() const { return m_count; }
    QLabel *b_costStage() const { return m_cost; }
    QToolButton *b_mainMenuStage() const { return m_menu; }
    QToolButton *b_addCard() const { return m_addCard; }
    StageCardsTableView *tableView() const { return m_table; }
    StageCardsModel *model() const { return m_model; }
    // The new card's title being typed (the table's item editor and its field); null when none.
    TextFieldItemEditor *cardTitleEditor() const;
    MSDWrappingTextField *cardTitleField() const;
    // The coloured body's height and its colour (none: no fill).
    int mainViewHeight() const { return m_bodyHeight; }
    std::optional<QColor> bodyColor() const { return m_bodyColor; }
    int titleHeight() const { return m_titleHeight; }

    // The title becomes editable and takes the keyboard.
    void beginTitleEditing();
    // The title field being renamed in shows `text` (nothing typed yet): the program's text, not
    // reported as typed; a field whose text was all selected has it all selected again.
    void showTitleText(const QString &text);
    // The new card's title becomes editable in its row, in the table's item editor: Return and
    // leaving the field store the card with its title, Escape (or blanks) drops it. A refresh of
    // the column while the title is typed keeps the typed text in a new editor on the row.
    void beginCardTitleEditing(const QString &cardUid);

    void stageMenuClicked();
    void addCardClicked();
    // Starts dragging the stage (what a drag of the header does).
    void startStageDrag();

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    // Cards dropped on the column outside its list: onto the header they go first, anywhere
    // else last.
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    void layoutParts();
    void updateContentHeight();
    void applyHeaderColors();
    void closeTitleField();
    // The typed stage title takes `text`'s lines: the header grows or shrinks with it.
    void fitTitleHeight(const QString &text);
    void closeCardTitleField();
    bool openCardTitleEditor();
    QWidget *createCardTitleEditor(QWidget *parent, const QModelIndex &index);
    void endCardTitle(const QString &text);
    void cardTitleChanged(const QString &text);

    BoardLogic &m_logic;
    const BoardTextMeasurer &m_measurer;
    QString m_key;
    QLabel *m_title;
    MSDWrappingTextField *m_titleField = nullptr;
    QLabel *m_count;
    QLabel *m_cost;
    QToolButton *m_menu;
    QToolButton *m_addCard;
    StageCardsTableView *m_table;
    StageCardsModel *m_model;
    QPointer<TextFieldItemEditor> m_cardTitleEditor;
    // The card whose title is typed, and the text typed when a refresh closed its editor.
    QString m_cardTitleUid;
    QString m_cardTitleText;
    int m_columnHeight = 400;
    int m_bodyHeight = 0;
    int m_contentHeight = 0;
    qreal m_cardsHeight = 0;
    int m_titleHeight = 0;
    std::optional<QColor> m_bodyColor;
    // The header's look as last set: on a dark body (white texts) or not; none before the first.
    std::optional<bool> m_headerDark;
    bool m_pseudo = false;
    std::optional<QPoint> m_pressAt;
};

} // namespace velmora
