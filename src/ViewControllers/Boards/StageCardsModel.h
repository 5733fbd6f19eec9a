#pragma once

#include <QAbstractListModel>
#include <QColor>
#include <QDateTime>
#include <QHash>
#include <QImage>
#include <QLocale>
#include <QMetaType>
#include <QString>

#include <functional>
#include <optional>
#include <vector>

class QMimeData;

namespace velmora {

class BoardLogic;
class BoardTextMeasurer;
class Card;
class Clock;

// What one card row shows, taken from the card when the column is filled.
struct CardRow
{
    QString uid;
    QString name;
    QString comment;
    // The cover: a picture (cover set, maybe not on disk yet) or a colour strip; height 0: none.
    int coverHeight = 0;
    bool coverIsPicture = false;
    QImage cover;
    std::optional<QColor> coverColor;
    // The attachment row: each part empty or 0 when not shown.
    bool attachmentRow = false;
    QString dateText;
    QString costText;
    qint64 files = 0;
    bool chat = false;
    // The performer row.
    bool performerRow = false;
    QString performer;
    QImage avatar;
    // The card's height without the spacing below it, and its title's and comment's.
    qreal height = 0;
    qreal titleHeight = 0;
    qreal commentHeight = 0;
    bool menuEnabled = false;
    // A new card whose title is being typed: the title is left to the editor.
    bool editing = false;
};

// One stage column's cards as rows of one column, for the column's table. A snapshot: setRows()
// replaces it (one reset); nothing here reads the board's live lists in rowCount() or data().
//
// Drags: mimeData() asks the board for its drag data; drops go to `dropHandler` with the number
// of cards above the drop point (a drop on a card counts as above it, a drop below the last
// card as the bottom).
//
// GUI thread only.
class StageCardsModel : public QAbstractListModel
{
    Q_OBJECT

public:
    enum Role { CardRowRole = Qt::UserRole + 1, UidRole };

    StageCardsModel(BoardLogic &logic, QString stageKey, QObject *parent = nullptr);

    const QString &stageKey() const { return m_key; }
    void setStageKey(const QString &key) { m_key = key; }

    void setRows(std::vector<CardRow> rows);
    const std::vector<CardRow> &rows() const { return m_rows; }
    // The title typed into a row needs `titleHeight`: the row grows or shrinks by the change.
    // Returns the change of the row's height.
    qreal setTypedTitleHeight(const QString &uid, qreal titleHeight);
    std::optional<int> rowOf(const QString &uid) const;

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

    QStringList mimeTypes() const override;
    QMimeData *mimeData(const QModelIndexList &indexes) const override;
    Qt::DropActions supportedDragActions() const override;
    Qt::DropActions supportedDropActions() const override;
    bool canDropMimeData(const QMimeData *data, Qt::DropAction action, int row, int column,
        const QModelIndex &parent) const override;
    bool dropMimeData(const QMimeData *data, Qt::DropAction action, int row, int column,
        const QModelIndex &parent) override;

    // What every row of one fill shares, worked out once per fill.
    struct RowContext
    {
        RowContext(const BoardLogic &logic, const BoardTextMeasurer &measurer, const Clock &clock);

        const BoardLogic &logic;
        const BoardTextMeasurer &measurer;
        QLocale locale;
        int thisYear = 0;
        bool showsDates = false;
        bool showsDateWithoutBoard = false;
        bool menuEnabled = false;
        // A card's move date as its row shows it ("d MMM", with the year when not this one).
        const QString &dateText(const QDateTime &moment) const;

    private:
        mutable QHash<qint64, QString> dates; // by UTC day
    };
    // The row of a card as the column shows it.
    static CardRow rowFor(const Card &card, const RowContext &context);

private:
    BoardLogic &m_logic;
    QString m_key;
    std::vector<CardRow> m_rows;
};

} // namespace velmora

Q_DECLARE_METATYPE(velmora::CardRow)
