#pragma once

#include "Controls/Calendar/MonthGrid.h"

#include <QColor>
#include <QDate>
#include <QFont>
#include <QSizeF>
#include <QWidget>

#include <array>
#include <functional>
#include <optional>

class QLabel;
class QPushButton;

namespace velmora {

class Clock;
class MSDCustomButton;
class NotificationCenter;
class SDCalendarViewDataSource;
class SDCalendarViewDelegate;
class SDDayButton;
class SDUserDefaults;

// The month calendar: a title with arrows to the neighbouring months, the weekday names, six
// rows of seven day cells and an optional column of week numbers. A click selects a day, or in
// range mode builds a range of days; days can carry a dot and a look chosen by the data source.
//
// Days are calendar days of the wall clock ("today" is the injected clock's local date). The
// owner sets the dates and styles and calls updateData(); nothing is drawn before that. The grid
// arithmetic lives in MonthGrid. GUI thread only.
class SDCalendarView : public QWidget
{
    Q_OBJECT

public:
    static constexpr int DEFAULT_WIDTH = 297;
    static constexpr int DEFAULT_HEIGHT = 273;
    // The week numbers' ink keeps this far from the control's left edge (the window's edge in
    // the navigator) and ends this far before the first day's cell.
    static constexpr int weekNumberLeftMargin = 4;
    static constexpr int weekNumberRightMargin = 1;

    // Receives the dropped text and the cell's day; answers whether the drop was taken.
    using DropHandler = std::function<bool(const QString &text, const QDate &day)>;

    // `localeName` is the interface language ("en", "ru"): the first weekday and every name.
    // `clock` gives today; `center` receives "updateSelectionDate" (none: the shared centre);
    // `settings` holds "cal_number_of_first_week", read at every fill (none: the installed
    // store), so a changed setting shows with the next redraw.
    explicit SDCalendarView(const QString &localeName, const Clock &clock,
        QWidget *parent = nullptr, NotificationCenter *center = nullptr,
        bool weekNumbersHidden = false, SDUserDefaults *settings = nullptr);
    ~SDCalendarView() override;

    // Geometry, as placed by the layout; an owner may change them and call relayout().
    qreal indent = 6;
    qreal indentHeightDay = 4;
    qreal indentWidthDay = 4;
    qreal xZeroPosition = 14;
    qreal buttonHeightParam = 20;
    qreal widthAndHeightDay = 35;
    qreal widthAndHeightButtons = 35;
    qreal frameDateController = 1;
    qreal weekHeight = 35;
    qreal monthHeight = 35;

    // Looks applied by each fill.
    QColor highlightedButtonColor;
    QColor selectedDayBackgroundColor;
    QColor monthDayBackgroundColor = Qt::transparent;
    QColor todayBackgroundColor = Qt::transparent;
    QColor selectedDayShadowColor = Qt::darkGray;
    QSizeF selectedDayShadowOffset;
    QFont selectedDayFont;
    QColor normalDayFontColor;
    QColor normalDayShadowColor = Qt::darkGray;
    QSizeF normalDayShadowOffset;
    QFont normalDayFont;
    QColor todayFontColor;
    QColor todayShadowColor = Qt::darkGray;
    QSizeF todayShadowOffset;
    QFont todayFont;
    QColor todayBorderColor;
    QColor normalNoMonthDayFontColor;
    QFont normalNoMonthDayFont;
    QColor monthFontColor;
    QFont monthFont;
    QColor weekdayNameFontColor;
    QFont weekdayNameFont;
    QColor normalNoMonthDayShadowColor = Qt::darkGray;
    QSizeF normalNoMonthDayShadowOffset;
    QColor sundayColor;
    QColor saturdayColor;
    std::optional<QColor> highlightedTitleColor;
    // Colour of the week numbers.
    QColor weekNumberColor;

    // State, shown by the next updateData().
    QDate displayedDate;
    std::optional<QDate> selectedDate;
    std::optional<QDate> selectedEndDate;
    bool rangeDateModeEnable = false;
    bool isShowDaysNoSelectedMonth = true;
    bool needTodayBorder = true;
    bool hideSelection = false;

    // Asked during fills; setting one redraws at once. Both must outlive the calendar or be
    // cleared first.
    void setDataSource(SDCalendarViewDataSource *dataSource);
    SDCalendarViewDataSource *dataSource() const { return m_dataSource; }
    void setDelegate(SDCalendarViewDelegate *delegate) { m_delegate = delegate; }
    SDCalendarViewDelegate *delegate() const { return m_delegate; }
    // Called after every day click.
    std::function<void(SDCalendarView &)> onSelect;
    // Where drops on a day go (none: drops are refused).
    void setDropHandler(DropHandler handler) { m_dropHandler = std::move(handler); }

    int countDayPreviousMont() const { return m_countDayPreviousMont; }
    int countDayDisplayedMonth() const { return m_countDayDisplayedMonth; }
    Qt::DayOfWeek firstWeekday() const { return m_firstWeekday; }
    bool weekNumbersHidden() const { return m_weekNumbersHidden; }
    // The week numbering the setting "cal_number_of_first_week" chooses: true (the default)
    // weeks from the first weekday with week 1 holding 1 January; false ISO 8601.
    MonthGrid::WeekRule weekRule() const;
    // Today on the wall clock.
    QDate today() const;

    // Redraws the grid from the dates, styles and data source.
    void updateData();
    // No cell shows as selected (until the next fill).
    void resetSelect();
    // Clicks the visible cell of that day number, when there is one.
    void clickNeedDay(qint32 ordinalDateInEra);
    // A click on a cell.
    void dayButtonDidClicked(SDDayButton &button);
    // Shows the month of `date` (any day of it).
    void setNewDisplayedDate(const QDate &date);
    void previousMounthButtonDidClicked();
    void nextMounthButtonDidClicked();
    void monthButtonDidClicked();

    // The date of a day of the displayed month, or of the month before (-1) or after (+1).
    QDate dateWithNumberDay(int day, int monthOffset) const;
    // Places every part from the geometry fields.
    void relayout();
    // The height the cells need (291 with the defaults).
    int preferredHeight() const;
    // Cell side for a control of `width`.
    static qreal cellSideForWidth(qreal width);

    // Parts, for the owners and for checks.
    const std::array<SDDayButton *, MonthGrid::cellCount> &dayButtons() const
    {
        return m_dayButtons;
    }
    const std::array<QLabel *, 7> &weekLabels() const { return m_weekLabels; }
    const std::array<QLabel *, MonthGrid::COUNT_WEEK_IN_MONTH> &weeksNumberLabels() const
    {
        return m_weeksNumberLabels;
    }
    QWidget *headerView() const { return m_headerView; }
    QWidget *monthView() const { return m_monthView; }
    MSDCustomButton *previousButton() const { return m_previousButton; }
    MSDCustomButton *nextButton() const { return m_nextButton; }
    QPushButton *monthButton() const { return m_monthButton; }

    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void setDefaults();
    void initHeader();
    void initDays();
    void initWeeksNumber();
    void applyColors();
    void updateWeekLabels();
    void updateMonthButton();
    void updateDayButtons();
    QColor weekdayColor(Qt::DayOfWeek weekday, const QColor &otherwise) const;
    bool dropOnCell(SDDayButton &cell, const QString &text);

    const Clock &m_clock;
    NotificationCenter *m_center;
    SDUserDefaults *m_settings;
    QString m_localeName;
    Qt::DayOfWeek m_firstWeekday = Qt::Monday;
    bool m_weekNumbersHidden = false;
    SDCalendarViewDataSource *m_dataSource = nullptr;
    SDCalendarViewDelegate *m_delegate = nullptr;
    DropHandler m_dropHandler;
    int m_countDayPreviousMont = 0;
    int m_countDayDisplayedMonth = 0;
    bool m_filling = false;
    bool m_fillAgain = false;
    // The week numbers' font: weekdayNameFont, smaller where a two-digit number would not fit
    // between the control's edge and the first day's cell.
    QFont m_weekNumberFont;

    QWidget *m_headerView = nullptr;
    MSDCustomButton *m_previousButton = nullptr;
    MSDCustomButton *m_nextButton = nullptr;
    QPushButton *m_monthButton = nullptr;
    std::array<QLabel *, 7> m_weekLabels {};
    QWidget *m_monthView = nullptr;
    QWidget *m_daysView = nullptr;
    std::array<SDDayButton *, MonthGrid::cellCount> m_dayButtons {};
    std::array<QLabel *, MonthGrid::COUNT_WEEK_IN_MONTH> m_weeksNumberLabels {};
};

} // namespace velmora
