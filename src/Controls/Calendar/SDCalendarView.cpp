/*
 * Draws a month calendar: a header with previous/next arrows and a month-year title, a row of
 * weekday names, a 6×7 grid of SDDayButton cells and an optional week-number column. Each fill
 * builds a MonthGrid for the displayed month and pushes its dates, fonts and colours into the
 * cells. It then lets the data source override per-day looks and marks today and the selection.
 * Cell clicks update selectedDate/selectedEndDate, post a notification in single-day mode, step
 * the shown month when needed and tell the delegate and onSelect. Arrows and the title change the
 * month through setNewDisplayedDate, and relayout places every child by hand from the cell side.
 */
#include "Controls/Calendar/SDCalendarView.h"

#include "Controls/Calendar/SDCalendarViewDataSource.h"
#include "Controls/Calendar/SDCalendarViewDelegate.h"
#include "Controls/Calendar/SDDayButton.h"
#include "Controls/MSDCustomButton.h"
#include "Controls/Palette.h"
#include "Controls/VelmoraStyle.h"
#include "Core/Notifications/NotificationCenter.h"
#include "Core/Notifications/NotificationName.h"
#include "Core/Notifications/SDNCInfoKey.h"
#include "Core/Settings/SDUserDefaults.h"
#include "Core/Utils/Clock.h"

#include <QApplication>
#include <QEvent>
#include <QFontMetrics>
#include <QLabel>
#include <QLocale>
#include <QPainter>
#include <QPushButton>
#include <QTimeZone>

#include <cmath>

namespace velmora {

namespace {

// Sizes are set in pixels, the same units as the hand-computed layout.
QFont systemFont(int pixels, bool bold = false)
{
    QFont font = VelmoraStyle::interfaceFont();
    font.setPixelSize(pixels);
    font.setBold(bold);
    return font;
}

// Read from the application palette at each call, so after a light/dark palette change the next
// applyColors picks up the new colour.
QColor labelColor()
{
    return QApplication::palette().color(QPalette::WindowText);
}

// The arrows' shapes (the button paints them in its icon colour), drawn at twice the size so
// they stay sharp on HiDPI screens.
QPixmap chevron(bool left)
{
    // A 30×30 pixmap tagged with ratio 2 is drawn as 15×15 logical pixels; the points below are in
    // those logical units.
    constexpr qreal ratio = 2.0;
    QPixmap pixmap(QSize(15, 15) * ratio);
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(Qt::black, 2.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    // Three points make a V: the left arrow's tip is at x 4.5, the right arrow's at x 10.5.
    if (left)
        painter.drawPolyline(QPolygonF({{9.5, 2.5}, {4.5, 7.5}, {9.5, 12.5}}));
    else
        painter.drawPolyline(QPolygonF({{5.5, 2.5}, {10.5, 7.5}, {5.5, 12.5}}));
    return pixmap;
}

// Upper-cases the first character of each space-separated word and lower-cases the rest by the
// locale's rules, e.g. "ab CD" becomes "Ab Cd"; empty pieces from double spaces are kept, so
// spacing is unchanged.
QString capitalizedWords(const QString &text, const QLocale &locale)
{
    QStringList words = text.split(QLatin1Char(' '));
    for (QString &word : words) {
        if (!word.isEmpty())
            word = locale.toUpper(word.left(1)) + locale.toLower(word.mid(1));
    }
    return words.join(QLatin1Char(' '));
}

// toRect rounds to whole pixels, so fractional positions from the layout arithmetic snap to
// integers.
QRect rounded(qreal x, qreal y, qreal w, qreal h)
{
    return QRectF(x, y, w, h).toRect();
}

} // namespace

// The first weekday comes from the locale, so a Sunday-first locale puts Sunday in column 0.
SDCalendarView::SDCalendarView(const QString &localeName, const Clock &clock, QWidget *parent,
    NotificationCenter *center, bool weekNumbersHidden, SDUserDefaults *settings)
    : QWidget(parent)
    , m_clock(clock)
    , m_center(center)
    , m_settings(settings)
    , m_localeName(localeName)
    , m_firstWeekday(QLocale(localeName).firstDayOfWeek())
    , m_weekNumbersHidden(weekNumbersHidden)
{
    // Defaults for the look; owners may overwrite these members and then call updateData, because
    // every fill reads them again.
    highlightedButtonColor = QColor(0xde, 0xde, 0xde);
    selectedDayBackgroundColor = Palette::selectedBackgroundCalendar();
    selectedDayFont = systemFont(12);
    normalDayFontColor = labelColor();
    normalDayFont = systemFont(12);
    todayFontColor = labelColor();
    todayFont = systemFont(12);
    todayBorderColor = QColor::fromRgbF(245 / 255.0, 0.704f, 73 / 255.0);
    normalNoMonthDayFontColor = QColor(0x8e, 0x8e, 0x93);
    normalNoMonthDayFont = systemFont(12);
    monthFontColor = labelColor();
    monthFont = systemFont(15);
    weekdayNameFontColor = labelColor();
    weekdayNameFont = systemFont(12, true);
    sundayColor = QColor(0xd7, 0x00, 0x00);
    saturdayColor = QColor(0xd7, 0x00, 0x00);
    weekNumberColor = QColor::fromRgbF(95 / 255.0, 0.64f, 4 / 255.0);
    // The grid opens on the month of the clock's wall-clock day.
    displayedDate = today();

    // Order matters. setDefaults derives the cell side from the width set here. The labels must
    // exist before updateWeekLabels writes their texts. relayout needs every child. The day cells
    // themselves are first filled by setDataSource or updateData.
    resize(DEFAULT_WIDTH, DEFAULT_HEIGHT);
    setDefaults();
    initHeader();
    initDays();
    // When hidden, m_weeksNumberLabels keeps null entries, which every later loop skips.
    if (!m_weekNumbersHidden)
        initWeeksNumber();
    updateWeekLabels();
    relayout();
}

SDCalendarView::~SDCalendarView() = default;

MonthGrid::WeekRule SDCalendarView::weekRule() const
{
    // Read on each fill, so a changed setting shows at the next redraw; with no injected settings
    // the shared store is used. A true value selects weeks counted from the grid's first weekday;
    // false selects ISO 8601.
    const SDUserDefaults &settings = m_settings ? *m_settings : SDUserDefaults::shared();
    return settings.boolValue(SETTINGS_KEY::cal_number_of_first_week)
        ? MonthGrid::WeekRule::FirstWeekHoldsJanuaryFirst
        : MonthGrid::WeekRule::Iso8601;
}

QDate SDCalendarView::today() const
{
    return m_clock.wallClockNow().date();
}

// Fixed margins of 6 and gaps of 4. Subtract two indents, six gaps and one pixel, divide by seven
// columns, drop 1.5 and floor: width 300 gives (300 − 12 − 24 − 1) / 7 = 37.57, minus 1.5 = 36.07,
// so 36.
qreal SDCalendarView::cellSideForWidth(qreal width)
{
    return std::floor((width - 2 * 6 - 6 * 4 - 1) / 7 - 1.5);
}

void SDCalendarView::setDefaults()
{
    // The weekday row and the header take the cell side as their height, so everything scales with
    // the width at the time this runs.
    widthAndHeightDay = std::floor((width() - 2 * indent - 6 * indentWidthDay - 1) / 7 - 1.5);
    weekHeight = widthAndHeightDay;
    monthHeight = widthAndHeightDay;
}

void SDCalendarView::initHeader()
{
    // The arrows and title are children of m_headerView, so the geometries relayout gives them are
    // relative to the header.
    m_headerView = new QWidget(this);
    m_previousButton = new MSDCustomButton(QString(), m_headerView);
    m_previousButton->setImage(chevron(true));
    m_previousButton->setImagePosition(MSDCustomButton::ImagePosition::ImageOnly);
    m_previousButton->setFocusPolicy(Qt::NoFocus);
    // NoFocus keeps a click on the arrows from taking keyboard focus.
    connect(m_previousButton, &QAbstractButton::clicked, this,
        [this] { previousMounthButtonDidClicked(); });

    m_monthButton = new QPushButton(m_headerView);
    m_monthButton->setFlat(true);
    m_monthButton->setFocusPolicy(Qt::NoFocus);
    m_monthButton->setFont(monthFont);
    connect(m_monthButton, &QPushButton::clicked, this, [this] { monthButtonDidClicked(); });

    m_nextButton = new MSDCustomButton(QString(), m_headerView);
    m_nextButton->setImage(chevron(false));
    m_nextButton->setImagePosition(MSDCustomButton::ImagePosition::ImageOnly);
    m_nextButton->setFocusPolicy(Qt::NoFocus);
    connect(m_nextButton, &QAbstractButton::clicked, this,
        [this] { nextMounthButtonDidClicked(); });

    // The names reach below the header row, so they belong to the control itself, where nothing
    // clips them.
    for (std::size_t i = 0; i < m_weekLabels.size(); ++i) {
        QLabel *label = new QLabel(this);
        label->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
        label->setTextFormat(Qt::PlainText);
        label->setFont(weekdayNameFont);
        m_weekLabels[i] = label;
    }
    applyColors();
}

void SDCalendarView::initDays()
{
    m_monthView = new QWidget(this);
    m_daysView = new QWidget(m_monthView);
    for (std::size_t k = 0; k < m_dayButtons.size(); ++k) {
        SDDayButton *button = new SDDayButton(m_daysView);
        // Every cell gets the same highlight colour; highlightedTitleColor is optional and, when
        // unset, leaves the button's own text colour.
        button->setBackgroundColor(highlightedButtonColor);
        if (highlightedTitleColor)
            button->setTextColor(*highlightedTitleColor);
        // The captured pointer stays valid because the button is a child of m_daysView and lives
        // as long as this view.
        connect(button, &QAbstractButton::clicked, this,
            [this, button] { dayButtonDidClicked(*button); });
        // Drops go through dropOnCell, which also redraws the marks the drag hover replaced.
        button->onDrop = [this](SDDayButton &cell, const QString &text) {
            return dropOnCell(cell, text);
        };
        m_dayButtons[k] = button;
    }
}

void SDCalendarView::initWeeksNumber()
{
    for (std::size_t r = 0; r < m_weeksNumberLabels.size(); ++r) {
        QLabel *label = new QLabel(this);
        // Against the first day's column, clear of the window's edge the column starts at.
        label->setAlignment(Qt::AlignRight | Qt::AlignTop);
        label->setTextFormat(Qt::PlainText);
        label->setFont(weekdayNameFont);
        m_weeksNumberLabels[r] = label;
    }
    applyColors();
}

// Called from initHeader before the day cells or week-number labels exist, from initWeeksNumber,
// and after every fill; every pointer is null-checked for that reason.
void SDCalendarView::applyColors()
{
    // Owners may change the fonts after construction; every fill applies them.
    for (QLabel *label : m_weekLabels) {
        if (label)
            label->setFont(weekdayNameFont);
    }
    for (QLabel *label : m_weeksNumberLabels) {
        if (label)
            label->setFont(m_weekNumberFont.pixelSize() > 0 ? m_weekNumberFont : weekdayNameFont);
    }
    if (m_monthButton)
        m_monthButton->setFont(monthFont);
    // The two arrows and the title are made together in initHeader, so checking m_previousButton
    // covers all three.
    if (m_previousButton) {
        for (MSDCustomButton *arrow : {m_previousButton, m_nextButton}) {
            arrow->setIconColor(labelColor());
            arrow->setActiveIconColor(QColor(0x8e, 0x8e, 0x93));
        }
        // Rebuilt on every call, so a changed monthFontColor reaches the title.
        m_monthButton->setStyleSheet(
            QStringLiteral("QPushButton { text-align: left; border: none; padding: 0;"
                           " background: transparent; color: %1; }")
                .arg(monthFontColor.name()));
    }
    // Only the columns' weekdays are read here; the week numbering plays no part.
    const MonthGrid columns(displayedDate, m_firstWeekday, MonthGrid::WeekRule::Iso8601);
    // Each column's own weekday picks its colour, so the weekend names are coloured wherever they
    // fall.
    for (std::size_t i = 0; i < m_weekLabels.size(); ++i) {
        if (!m_weekLabels[i])
            continue;
        QPalette palette = m_weekLabels[i]->palette();
        palette.setColor(QPalette::WindowText,
            weekdayColor(columns.weekdayOfColumn(int(i)), weekdayNameFontColor));
        m_weekLabels[i]->setPalette(palette);
    }
    for (QLabel *label : m_weeksNumberLabels) {
        if (!label)
            continue;
        QPalette palette = label->palette();
        palette.setColor(QPalette::WindowText, weekNumberColor);
        label->setPalette(palette);
    }
}

QColor SDCalendarView::weekdayColor(Qt::DayOfWeek weekday, const QColor &otherwise) const
{
    // Weekends are coloured by the day they are, so a Sunday-first grid marks its first and last
    // columns, not Friday and Saturday.
    if (weekday == Qt::Sunday)
        return sundayColor;
    if (weekday == Qt::Saturday)
        return saturdayColor;
    return otherwise;
}

void SDCalendarView::updateWeekLabels()
{
    const QLocale locale(m_localeName);
    for (std::size_t i = 0; i < m_weekLabels.size(); ++i) {
        // Column i's weekday, 1 = Monday … 7 = Sunday. With first weekday Sunday (7), column 1
        // gives (7 − 1 + 1) % 7 + 1 = 1, Monday.
        const int weekday = (int(m_firstWeekday) - 1 + int(i)) % 7 + 1;
        const QString name = locale.standaloneDayName(weekday, QLocale::ShortFormat);
        // Only the first letter is upper-cased, e.g. "mon" becomes "Mon"; standalone names are the
        // forms used outside a date.
        m_weekLabels[i]->setText(locale.toUpper(name.left(1)) + locale.toLower(name.mid(1)));
    }
    applyColors();
}

void SDCalendarView::updateMonthButton()
{
    const QLocale locale(m_localeName);
    // The long standalone month name and the year, with each word capitalised by the locale's
    // rules.
    const QString title = locale.standaloneMonthName(displayedDate.month(), QLocale::LongFormat)
        + QLatin1Char(' ') + QString::number(displayedDate.year());
    m_monthButton->setText(capitalizedWords(title, locale));
}

void SDCalendarView::setDataSource(SDCalendarViewDataSource *dataSource)
{
    // Not owned; the cells are refilled at once with the new source's looks.
    m_dataSource = dataSource;
    updateDayButtons();
}

void SDCalendarView::updateData()
{
    updateDayButtons();
}

void SDCalendarView::updateDayButtons()
{
    // A data source may ask for a redraw while answering; that redraw runs after this one.
    if (m_filling) {
        m_fillAgain = true;
        return;
    }
    // A nested call only sets m_fillAgain. The loop repeats the whole fill until a pass ends with
    // no such request, so the last pass sees the latest state.
    m_filling = true;
    do {
        m_fillAgain = false;
        // An invalid displayed date falls back to today rather than giving an empty grid.
        if (!displayedDate.isValid())
            displayedDate = today();
        updateMonthButton();
        // Built anew each pass, so a changed week-rule setting shows.
        const MonthGrid grid(displayedDate, m_firstWeekday, weekRule());
        m_countDayPreviousMont = grid.countDayPreviousMont();
        m_countDayDisplayedMonth = grid.countDayDisplayedMonth();
        const QDate todayDate = today();

        for (int k = 0; k < MonthGrid::cellCount; ++k) {
            const MonthGrid::Cell &c = grid.cell(k);
            SDDayButton &cell = *m_dayButtons[std::size_t(k)];
            // Selection, point-free border and looks are reset, then set again below, so nothing
            // from the previous month carries over.
            cell.setIsSelected(false);
            cell.setDay(c.day);
            cell.setOrdinalDayInEra(c.ordinalDayInEra);
            cell.setMonthOffset(c.monthOffset);
            cell.setMonthIndex(c.monthIndex);
            cell.setDate(c.date);
            cell.setDayBorder(std::nullopt);
            const bool inMonth = c.monthOffset == 0;
            // Days of the neighbouring months are hidden unless isShowDaysNoSelectedMonth is set.
            const bool visible = inMonth || isShowDaysNoSelectedMonth;
            cell.setVisible(visible);

            cell.setNormalBackgroundColor(monthDayBackgroundColor);
            if (inMonth) {
                cell.setNormalFont(normalDayFont);
                cell.setNormalFontColor(
                    weekdayColor(Qt::DayOfWeek(c.date.dayOfWeek()), normalDayFontColor));
                cell.setNormalShadowColor(normalDayShadowColor);
                cell.setNormalShadowOffset(normalDayShadowOffset);
            } else {
                cell.setNormalFont(normalNoMonthDayFont);
                cell.setNormalFontColor(normalNoMonthDayFontColor);
                cell.setNormalShadowColor(normalNoMonthDayShadowColor);
                cell.setNormalShadowOffset(normalNoMonthDayShadowOffset);
            }
            // Copied before the data source's overrides, so a per-day colour from the source shows
            // only while the cell is unselected.
            cell.setSelectedFontColor(cell.normalFontColor());
            cell.setSelectedBackgroundColor(selectedDayBackgroundColor);
            cell.setSelectedFont(selectedDayFont);
            cell.setSelectedShadowColor(selectedDayShadowColor);
            cell.setSelectedShadowOffset(selectedDayShadowOffset);

            // Only visible cells ask the source. Each empty answer keeps the default look, and a
            // missing point answer counts as no point.
            if (visible && m_dataSource) {
                cell.setIsShowPoint(
                    m_dataSource->isShowPointForDayInEra(*this, c.ordinalDayInEra).value_or(false));
                const int d = c.day, m = c.monthIndex, y = c.date.year();
                if (const auto font = m_dataSource->fontForDay(*this, d, m, y))
                    cell.setNormalFont(*font);
                if (const auto color = m_dataSource->colorFontForDay(*this, d, m, y))
                    cell.setNormalFontColor(*color);
                if (const auto color = m_dataSource->colorShadowForDay(*this, d, m, y))
                    cell.setNormalShadowColor(*color);
                if (const auto offset = m_dataSource->offsetShadowForDay(*this, d, m, y))
                    cell.setNormalShadowOffset(*offset);
            }
        }

        // Applied after the source's looks, so today's look wins on its cell; today shown in a
        // neighbouring month's cell gets no special look.
        if (const auto k = grid.indexInMonth(todayDate)) {
            SDDayButton &cell = *m_dayButtons[std::size_t(*k)];
            cell.setNormalBackgroundColor(todayBackgroundColor);
            cell.setNormalFont(todayFont);
            cell.setNormalFontColor(todayFontColor);
            cell.setNormalShadowColor(todayShadowColor);
            cell.setNormalShadowOffset(todayShadowOffset);
            // When today is selected, its background takes the border colour and its text turns
            // white.
            cell.setSelectedBackgroundColor(todayBorderColor);
            cell.setSelectedFontColor(Qt::white);
            if (needTodayBorder)
                cell.setDayBorder(todayBorderColor);
        }

        // Selection marks go on last, on top of today's look, unless an owner set hideSelection.
        if (!hideSelection) {
            const auto marks = grid.marks(selectedDate, selectedEndDate);
            for (int k = 0; k < MonthGrid::cellCount; ++k) {
                if (marks[std::size_t(k)])
                    m_dayButtons[std::size_t(k)]->setIsSelected(true);
            }
        }

        // Null labels, present when week numbers are hidden, are skipped.
        for (int r = 0; r < MonthGrid::COUNT_WEEK_IN_MONTH; ++r) {
            if (QLabel *label = m_weeksNumberLabels[std::size_t(r)])
                label->setText(QString::number(grid.weekNumber(r)));
        }
        // Re-applied each pass, so changed colour and font members take effect.
        applyColors();
    } while (m_fillAgain);
    m_filling = false;
    // One repaint after the loop, however many passes ran.
    update();
}

// Clears only the cells' flags; selectedDate is kept, so the next fill marks the selection again.
void SDCalendarView::resetSelect()
{
    for (SDDayButton *cell : m_dayButtons)
        cell->setIsSelected(false);
}

// Searches all 42 cells, hidden ones included, and handles the first match as a click. Nothing
// happens when the day is not in the grid; cells never filled have no ordinal and never match.
void SDCalendarView::clickNeedDay(qint32 ordinalDateInEra)
{
    for (SDDayButton *cell : m_dayButtons) {
        if (cell->ordinalDayInEra() && *cell->ordinalDayInEra() == ordinalDateInEra) {
            dayButtonDidClicked(*cell);
            return;
        }
    }
}

// The offset is applied to the 1st, so adding months cannot overflow a day. A day the target month
// lacks gives an invalid QDate.
QDate SDCalendarView::dateWithNumberDay(int day, int monthOffset) const
{
    const QDate first = QDate(displayedDate.year(), displayedDate.month(), 1).addMonths(monthOffset);
    return QDate(first.year(), first.month(), day);
}

void SDCalendarView::dayButtonDidClicked(SDDayButton &button)
{
    // Cells never filled have no day and ignore clicks.
    if (!button.day())
        return;
    // A click shows the selection again even if an owner had hidden it.
    hideSelection = false;
    // Outside range mode any end date is dropped, so one day is selected.
    if (!rangeDateModeEnable)
        selectedEndDate.reset();
    resetSelect();
    const QDate clicked = dateWithNumberDay(*button.day(), button.monthOffset());

    // In range mode, a click with no start, or after a complete range, becomes the new start. A
    // click after the start becomes the end. A click on or before the start makes it the new
    // start, and the old start becomes the end, so start ≤ end always holds.
    if (rangeDateModeEnable) {
        if (selectedEndDate || !selectedDate) {
            // A complete range, or none begun: this click starts a new one.
            selectedDate = clicked;
            selectedEndDate.reset();
        } else if (*selectedDate < clicked) {
            selectedEndDate = clicked;
        } else {
            selectedEndDate = selectedDate;
            selectedDate = clicked;
        }
    } else {
        selectedDate = clicked;
        // Only single-day mode posts, carrying the day as midnight UTC; with no injected centre
        // the shared one is used.
        NotificationCenter &center = m_center ? *m_center : NotificationCenter::shared();
        center.post(QString(NotificationName::updateSelectionDate), {},
            makeUserInfo({{SDNCInfoKey::date,
                QDateTime(*selectedDate, QTime(0, 0), QTimeZone::utc())}}));
    }

    // The month of the (first) selected day is shown: one month on or back from the shown one.
    const int selectedMonth = selectedDate->year() * 12 + selectedDate->month();
    // Months compare as year·12 + month, so a year boundary is one step: year Y month 12 gives 12Y
    // + 12, and year Y + 1 month 1 gives 12Y + 13.
    const int shownMonth = displayedDate.year() * 12 + displayedDate.month();
    if (selectedMonth == shownMonth) {
        updateDayButtons();
    } else {
        // Moves one month toward the selected start, which covers a click on a neighbouring
        // month's cell; setNewDisplayedDate refills the grid itself.
        const int step = selectedMonth > shownMonth ? 1 : -1;
        setNewDisplayedDate(displayedDate.addMonths(step));
    }
    // The delegate and onSelect hear of the start date after the grid is redrawn.
    if (m_delegate)
        m_delegate->didSelectDate(*this, selectedDate);
    if (onSelect)
        onSelect(*this);
}

void SDCalendarView::setNewDisplayedDate(const QDate &date)
{
    // Invalid or unchanged dates do nothing, so neither the delegate nor a redraw fires.
    if (!date.isValid() || date == displayedDate)
        return;
    // The delegate is told while displayedDate still holds the old month.
    if (m_delegate)
        m_delegate->didChangeDisplayedDate(*this, date);
    displayedDate = date;
    updateDayButtons();
}

void SDCalendarView::previousMounthButtonDidClicked()
{
    setNewDisplayedDate(displayedDate.addMonths(-1));
}

void SDCalendarView::nextMounthButtonDidClicked()
{
    setNewDisplayedDate(displayedDate.addMonths(1));
}

void SDCalendarView::monthButtonDidClicked()
{
    // The title returns the view to today's month.
    setNewDisplayedDate(today());
}

bool SDCalendarView::dropOnCell(SDDayButton &cell, const QString &text)
{
    // Without a handler the drop is refused; the redraw runs either way.
    const bool taken = m_dropHandler && m_dropHandler(text, cell.date());
    // The drag's hover look replaced the cell's marks; draw them again.
    updateDayButtons();
    return taken;
}

// Places every child by hand from the cell side wd and the row heights H and K; fractional values
// go through rounded.
void SDCalendarView::relayout()
{
    const qreal W = width();
    const qreal wb = widthAndHeightButtons;
    const qreal wd = widthAndHeightDay;
    const qreal H = monthHeight;
    const qreal K = weekHeight;
    // The header spans the width inside the indents, divided by frameDateController, and is H + K
    // − 15 tall.
    const QRect header = rounded(indent, 0, (W - 2 * indent) / frameDateController, H + K - 15);
    m_headerView->setGeometry(header);
    const qreal HW = header.width();
    // The arrows are placed from the header's right edge: next at HW − wb and previous 0.7·wb
    // further left, both 15 wide. The title takes the room to their left.
    m_previousButton->setGeometry(rounded(HW - 1.7 * wb, 10, 15, H - buttonHeightParam));
    m_monthButton->setGeometry(rounded(0.5 * wb + 4, 0, HW - 2 * wb - 20, H));
    m_nextButton->setGeometry(rounded(HW - wb, 10, 15, H - buttonHeightParam));
    for (std::size_t i = 0; i < m_weekLabels.size(); ++i) {
        // The x is header.x + xZeroPosition + i·(wd + gap), the same column x the cells get inside
        // the month view, so each name sits over its column.
        m_weekLabels[i]->setGeometry(rounded(header.x() + xZeroPosition
                + qreal(i) * (wd + indentWidthDay),
            H + 5, wd, K));
    }
    m_monthView->setGeometry(
        rounded(indent, header.bottom() + 1, W - 2 * indent, 6 * wd + 5 * indentHeightDay + 10));
    m_daysView->setGeometry(m_monthView->rect());
    for (int k = 0; k < MonthGrid::cellCount; ++k) {
        // Cell k sits at row k / 7, column k % 7, the order MonthGrid numbers its cells.
        const int r = k / 7, c = k % 7;
        m_dayButtons[std::size_t(k)]->setGeometry(rounded(xZeroPosition
                + c * (wd + indentWidthDay),
            5 + r * (wd + indentHeightDay), wd, wd));
    }
    // The week numbers fill the room left of the first day's cell, never past the control's
    // edge: a font whose two digits do not fit there is drawn smaller.
    const int weekRight = int(std::floor(indent + xZeroPosition)) - weekNumberRightMargin;
    const int weekRoom = weekRight - weekNumberLeftMargin;
    m_weekNumberFont = weekdayNameFont;
    while (m_weekNumberFont.pixelSize() > 8
        && QFontMetrics(m_weekNumberFont).horizontalAdvance(QStringLiteral("88")) > weekRoom)
        m_weekNumberFont.setPixelSize(m_weekNumberFont.pixelSize() - 1);
    for (std::size_t r = 0; r < m_weeksNumberLabels.size(); ++r) {
        if (QLabel *label = m_weeksNumberLabels[r]) {
            // Each label starts at x 0, ends at weekRight and right-aligns its number; rows start
            // at y 69 and step by a cell plus a row gap.
            label->setGeometry(QRect(0, int(std::round(69 + qreal(r) * (wd + indentHeightDay))),
                weekRight, int(std::round(wd))));
            label->setFont(m_weekNumberFont);
        }
    }
    // Tells layouts that sizeHint may have changed.
    updateGeometry();
}

int SDCalendarView::preferredHeight() const
{
    // Indent, header rows, six cells and five gaps, less 15. E.g. with indent 6, H = K = wd = 36
    // and gaps of 4: 6 + 36 + 36 + 20 + 216 − 15 = 299.
    return int(indent + monthHeight + weekHeight + 5 * indentHeightDay + 6 * widthAndHeightDay
        - 15);
}

QSize SDCalendarView::sizeHint() const
{
    // The width follows the current width, falling back to DEFAULT_WIDTH while the widget has
    // none.
    return QSize(width() > 0 ? width() : DEFAULT_WIDTH, preferredHeight());
}

void SDCalendarView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // Only repositions; the cell side computed in the constructor by setDefaults is kept.
    relayout();
}

void SDCalendarView::changeEvent(QEvent *event)
{
    // The check on m_monthButton ignores palette changes that arrive before the header exists.
    QWidget::changeEvent(event);
    // A light or dark desktop: the parts are repainted in place; marks and titles stay.
    if (event->type() == QEvent::PaletteChange && m_monthButton)
        updateDayButtons();
}

} // namespace velmora
