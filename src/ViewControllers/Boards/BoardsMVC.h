#pragma once

#include "ViewControllers/Boards/BoardServices.h"
#include "ViewControllers/Boards/BoardTextMeasurer.h"
#include "ViewControllers/Boards/SDStagesItemCV.h"

#include <QHash>
#include <QStringList>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QLabel;
class QScrollArea;
class QToolButton;

namespace velmora {

class BoardColumnsView;
class BoardLogic;
class SDAddStageInBoardItem;

// The board screen of the middle pane: a title bar (the board's name and the board menu button)
// over a sideways-scrolling row of columns, one per shown stage, and the add-stage item. Its
// state and rules are BoardLogic's; this widget builds the columns from it and lays them out
// from the viewport on every resize (each column the viewport's height less 40).
//
// A click on a card emits cardSelected(uid): the card panel shows it, and the card's column is
// brought whole into sight and kept there while the panel narrows the board, until the user
// scrolls the board.
//
// GUI thread only.
class BoardsMVC : public QWidget
{
    Q_OBJECT

public:
    explicit BoardsMVC(BoardServices services, QWidget *parent = nullptr,
        std::unique_ptr<BoardTextMeasurer> measurer = {});
    ~BoardsMVC() override;

    // The board screen of the main window; null until the wiring makes one.
    static BoardsMVC *shared();
    static void setShared(BoardsMVC *screen);

    BoardLogic &logic() const { return *m_logic; }
    const BoardTextMeasurer &measurer() const { return *m_measurer; }

    const std::optional<QString> &boardUid() const;
    // Shows a board (none: none); `whenLoaded` runs once it is on screen.
    void setBoardUid(const std::optional<QString> &uid, std::function<void()> whenLoaded = {});
    // Reads the shown board again (coalesced).
    void recreateBoard();
    // Runs `callback` once the board on screen is loaded and all its columns are filled (on the
    // next turn when it already is): a link to a card shows the card after its board, so the
    // card panel finds its cell.
    void whenLoaded(std::function<void()> callback);
    // Lays the columns out again (the window changed size or went full screen).
    void reloadViewCollectionView();
    bool dragCardInProgress() const;

    QLabel *l_boardTitle() const { return m_title; }
    void setBoardTitle(const QString &title);
    QToolButton *b_boardMenu() const { return m_menuButton; }
    QScrollArea *collectionView() const { return m_scroll; }
    BoardColumnsView *columnsView() const { return m_columns; }
    SDStagesItemCV *column(const QString &key) const;
    QList<SDStagesItemCV *> columns() const;
    SDAddStageInBoardItem *addStageItem() const { return m_addStage; }

    // How popup menus open; by default through the main window's menus.
    SDStagesItemCV::MenuOpener openMenu;
    // Off in tests and pictures: changes show at once instead of fading in.
    void setAnimated(bool animated) { m_animated = animated; }

    void boardMenuClicked();

Q_SIGNALS:
    void cardSelected(const QString &cardUid);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void rebuildColumns();
    void layoutColumns();
    void fadeIn();
    SDStagesItemCV *columnOfCard(const QString &cardUid) const;
    void keepOpenedCardInSight();

    std::unique_ptr<CachingBoardTextMeasurer> m_measurer;
    BoardLogic *m_logic;
    QWidget *m_titleBar;
    QLabel *m_title;
    QToolButton *m_menuButton;
    QScrollArea *m_scroll;
    BoardColumnsView *m_columns;
    static constexpr qsizetype kColumnPool = 24;

    QHash<QString, QPointer<SDStagesItemCV>> m_columnWidgets;
    // The columns' keys as last built, left to right.
    QStringList m_shownKeys;
    QList<QPointer<SDStagesItemCV>> m_pool;
    SDAddStageInBoardItem *m_addStage;
    bool m_animated = true;
    // The card last opened from the board, whose column stays in sight; empty once the user
    // scrolls the board.
    QString m_cardInSight;
    bool m_bringingIntoSight = false;
};

} // namespace velmora
