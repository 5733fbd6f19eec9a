#pragma once

#include "Controls/MSDCustomButton.h"

#include <QDate>
#include <QFont>
#include <QPointer>
#include <QSizeF>

#include <functional>
#include <optional>

class QDragEnterEvent;
class QDragLeaveEvent;
class QDropEvent;

namespace velmora {

// One day cell of the month calendar: the day's number, a normal or a selected look, a small dot
// for a day with tasks and an optional 2-pixel border (today). The calendar sets every field on
// each fill; the cell computes nothing itself.
//
// Each cell is a drop target for plain text (uids of tasks or board cards, one per line): a drag
// over it shows the selected look, a drop hands the text to `onDrop`, which moves the tasks to
// the cell's day. GUI thread only.
class SDDayButton : public MSDCustomButton
{
    Q_OBJECT

public:
    static constexpr qreal SIZE_POINT = 4.0;
    static constexpr qreal DEFAULT_SIZE_FONT = 18.0;

    explicit SDDayButton(QWidget *parent = nullptr);

    // The cell a drag last entered (a cell records itself; drops need it).
    SDDayButton *lastDragginDay() const { return m_lastDragginDay; }

    QColor normalBackgroundColor() const { return m_normalBackgroundColor; }
    void setNormalBackgroundColor(const QColor &color);
    QFont normalFont() const { return m_normalFont; }
    void setNormalFont(const QFont &font);
    QColor normalFontColor() const { return m_normalFontColor; }
    void setNormalFontColor(const QColor &color);
    QColor normalShadowColor() const { return m_normalShadowColor; }
    void setNormalShadowColor(const QColor &color) { m_normalShadowColor = color; }
    QSizeF normalShadowOffset() const { return m_normalShadowOffset; }
    void setNormalShadowOffset(const QSizeF &offset) { m_normalShadowOffset = offset; }
    QColor selectedBackgroundColor() const { return m_selectedBackgroundColor; }
    void setSelectedBackgroundColor(const QColor &color);
    QFont selectedFont() const { return m_selectedFont; }
    void setSelectedFont(const QFont &font);
    QColor selectedFontColor() const { return m_selectedFontColor; }
    void setSelectedFontColor(const QColor &color);
    QColor selectedShadowColor() const { return m_selectedShadowColor; }
    void setSelectedShadowColor(const QColor &color) { m_selectedShadowColor = color; }
    QSizeF selectedShadowOffset() const { return m_selectedShadowOffset; }
    void setSelectedShadowOffset(const QSizeF &offset) { m_selectedShadowOffset = offset; }

    // The press colour (state 0 of the original cell's colour table).
    void setBackgroundColor(const QColor &backgroundColor);
    std::optional<QColor> backgroundColorForState() const { return m_pressColor; }
    // Kept for callers; the look follows the setters.
    void reloadColor() {}

    bool isShowPoint() const { return m_isShowPoint; }
    void setIsShowPoint(bool show);
    std::optional<qint32> ordinalDayInEra() const { return m_ordinalDayInEra; }
    void setOrdinalDayInEra(std::optional<qint32> day) { m_ordinalDayInEra = day; }
    std::optional<int> day() const { return m_day; }
    void setDay(std::optional<int> day);
    bool isSelected() const { return m_isSelected; }
    void setIsSelected(bool selected);
    int monthOffset() const { return m_monthOffset; }
    void setMonthOffset(int offset) { m_monthOffset = offset; }
    int monthIndex() const { return m_monthIndex; }
    void setMonthIndex(int month) { m_monthIndex = month; }
    // The calendar day the cell shows (set with the other day fields).
    QDate date() const { return m_date; }
    void setDate(const QDate &date) { m_date = date; }

    // A 2-pixel border in `color` (today), or none.
    void setDayBorder(std::optional<QColor> color);
    bool hasDayBorder() const { return m_hasBorder; }

    // Where the dot sits, in the cell's coordinates.
    QRectF pointFrame() const;
    // The colour the dot is painted in (the title colour of the current look).
    QColor pointColor() const;

    // Receives the dropped text and this cell; answers whether the drop was taken.
    std::function<bool(SDDayButton &cell, const QString &text)> onDrop;

protected:
    void paintEvent(QPaintEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragLeaveEvent(QDragLeaveEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    void applyLook();

    QPointer<SDDayButton> m_lastDragginDay;
    QColor m_normalBackgroundColor = Qt::white;
    QFont m_normalFont;
    QColor m_normalFontColor;
    QColor m_normalShadowColor = Qt::darkGray;
    QSizeF m_normalShadowOffset;
    QColor m_selectedBackgroundColor;
    QFont m_selectedFont;
    QColor m_selectedFontColor = Qt::white;
    QColor m_selectedShadowColor = Qt::darkGray;
    QSizeF m_selectedShadowOffset;
    std::optional<QColor> m_pressColor;
    bool m_isShowPoint = false;
    std::optional<qint32> m_ordinalDayInEra;
    std::optional<int> m_day;
    bool m_isSelected = false;
    int m_monthOffset = 0;
    int m_monthIndex = 0;
    QDate m_date;
    bool m_hasBorder = false;
    bool m_selectedBeforeDrag = false;
};

} // namespace velmora
