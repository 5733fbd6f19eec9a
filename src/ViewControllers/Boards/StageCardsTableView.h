#pragma once

#include "Controls/SDTestTableView.h"

#include <QPointer>

#include <functional>
#include <optional>

class QDrag;

namespace velmora {

class BoardLogic;
class StageCardsModel;

// A stage column's card list: the kit's card table with the board's drags. A drag of cards
// tells the board when it begins and when it ends, dropped or cancelled, so the sync's pause
// never outlives it; a click on a card's menu button opens its menu instead of the card.
//
// GUI thread only.
class StageCardsTableView : public SDTestTableView
{
    Q_OBJECT

public:
    explicit StageCardsTableView(BoardLogic &logic, QWidget *parent = nullptr);

    void setCardsModel(StageCardsModel *model);
    StageCardsModel *cardsModel() const { return m_model; }

    // Runs a drag and returns its outcome; by default QDrag::exec, which waits for the drop.
    // Tests replace it, as no drag runs without a display.
    std::function<Qt::DropAction(QDrag &)> dragRunner;

    // The card under a viewport point whose menu button it is, if any.
    std::optional<QString> menuButtonAt(QPoint viewportPos) const;
    // The card whose tile is under a viewport point, if any.
    std::optional<QString> cardAt(QPoint viewportPos) const;

    // Starts dragging the selected cards (what a mouse drag does).
    void startCardDrag();
    // Closes an item editor the view still shows; nothing for one it let go already.
    void closeTitleEditor(QWidget *editor);
    // Lays the open item editors out again (a row changed height).
    void relayoutEditors() { updateEditorGeometries(); }

Q_SIGNALS:
    void cardClicked(const QString &cardUid);
    // The card's menu button was clicked; `anchor` (viewport coordinates) is where its menu
    // opens: under the button's left edge, below the card, so the menu never covers the card it
    // acts on (the kit's menus open below the control that opened them).
    void menuRequested(const QString &cardUid, const QPoint &anchor);

protected:
    void startDrag(Qt::DropActions supportedActions) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    // Escape on the cards closes the card shown beside the board, as Escape in the card panel
    // does (a new card's title editor takes its own Escape first).
    void keyPressEvent(QKeyEvent *event) override;

private:
    // Gives rows `first`..`last` (-1: to the end) the heights the model gives them.
    void applyRowHeights(int first, int last);

    QPointer<BoardLogic> m_logic;
    StageCardsModel *m_model = nullptr;
    std::optional<QString> m_menuPress;
    std::optional<QString> m_cardPress;
};

} // namespace velmora
