/*
 * Builds the recurrence editor's widget. Five exclusive segment buttons choose a rule kind.
 * setSubView then rebuilds two things from seriesDto: a row of combo boxes in the container, and a
 * grid of markable cells for that kind. In the monthly and yearly rows, changing one combo makes
 * settingMonthView or settingYearView swap the other combo's entries and the grid, and record the
 * form in m_monthIsEvery or m_yearIsEvery. ok reads the boxes and marked cells into a copy of
 * seriesDto and refuses an incomplete rule. Otherwise it stores the rule, calls onSelect and
 * closes the popover. setup must run after seriesDto is set.
 */
#include "ViewControllers/RepaetController/SDRepeatController.h"

#include "Core/Localization/SDLocalization.h"
#include "Core/Task/Task.h"
#include "Core/Utils/Clock.h"
#include "ViewControllers/RepaetController/SDSeriesCollectionItem.h"
#include "ViewControllers/RepaetController/SeriesCountValidator.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QSignalBlocker>

namespace velmora {

namespace {

// Height of the combo row and its labels, and of the container that holds them.
constexpr int kRowHeight = 25;
// Cells per grid row: weekdays fill one row, and 31 days fill five rows (7 × 5 = 35 cells), the
// height the grid is built for.
constexpr int kGridColumns = 7;
constexpr int kGridSpacing = 4;

QString repeatText(const char *key)
{
    return SDLocalization::localizedStringForKey(QString::fromLatin1(key));
}

// Builds the 365 entries of a count box as "before n after", dropping an empty part together with
// its space. The count matches the validator's maximum, so any count it accepts has an entry at
// index n - 1.
QStringList numbered(const QString &before, const QString &after)
{
    QStringList out;
    for (int n = 1; n <= 365; ++n) {
        QString entry = QString::number(n);
        if (!before.isEmpty())
            entry = before + QLatin1Char(' ') + entry;
        if (!after.isEmpty())
            entry += QLatin1Char(' ') + after;
        out << entry;
    }
    return out;
}

// Entry i holds i + 1, so a stored day d sits at index d - 1, which every fill and read below
// relies on.
QStringList dayNumbers(int count)
{
    QStringList out;
    for (int n = 1; n <= count; ++n)
        out << QString::number(n);
    return out;
}

// Index 0 is the day-of-month form. Indices 1 to 5 are the n-th-weekday forms, and ok passes the
// index itself to VLTaskSeriesWeekType.
QStringList weekTypes()
{
    return {repeatText("STR_TASK_RECURRENCE_IN"), repeatText("STR_TASK_RECURRENCE_WEEK1"),
        repeatText("STR_TASK_RECURRENCE_WEEK2"), repeatText("STR_TASK_RECURRENCE_WEEK3"),
        repeatText("STR_TASK_RECURRENCE_WEEK4"), repeatText("STR_TASK_RECURRENCE_WEEK_LAST")};
}

// Selects an entry by position; a stored value the combo box cannot show selects nothing.
void selectEntry(QComboBox *combo, int index)
{
    // For example, a stored afterType of 0 gives index -1 and an empty box, which ok then refuses.
    combo->setCurrentIndex(index >= 0 && index < combo->count() ? index : -1);
}

} // namespace

SDRepeatController::SDRepeatController(
    const QString &localeName, const Clock &clock, QWidget *parent)
    : QWidget(parent)
    , m_clock(clock)
    , m_localeName(localeName)
{
    // Builds the fixed layout once: segments at the top, the row container at y 52, the grid below
    // it (hidden until a kind needs it), and Cancel and OK at the bottom right.
    resize(contentWidth, contentHeight);
    m_segments = new QButtonGroup(this);
    m_segments->setExclusive(true);
    const char *segmentKeys[] = {"STR_NO_REPEAT", "STR_TASK_RECURRENCE_DAILY",
        "STR_TASK_RECURRENCE_WEEKLY", "STR_TASK_RECURRENCE_MONTHLY",
        "STR_TASK_RECURRENCE_YEARLY"};
    // Five buttons share the width less two 10-pixel margins: (520 - 20) / 5 = 100 pixels each.
    const int segmentWidth = (contentWidth - 20) / 5;
    for (int i = 0; i < 5; ++i) {
        auto *button = new QPushButton(repeatText(segmentKeys[i]), this);
        button->setCheckable(true);
        button->setGeometry(10 + i * segmentWidth, 12, segmentWidth, 26);
        // The button id is the kind number 0 to 4 that setup, setSubView and ok's switch all use.
        m_segments->addButton(button, i);
    }
    // idClicked comes from user clicks, not from setChecked, so setup checks the button itself and
    // calls setSubView directly.
    connect(m_segments, &QButtonGroup::idClicked, this, [this](int id) { setSubView(id); });

    m_container = new QWidget(this);
    m_container->setGeometry(0, 52, contentWidth, kRowHeight);
    m_grid = new QWidget(this);
    // Sized for 7 columns by 5 rows of cells: 7 × 44 = 308 by 5 × 30 = 150 pixels.
    m_grid->setGeometry(20, 92, kGridColumns * (SDSeriesCollectionItem::cellWidth + kGridSpacing),
        5 * (SDSeriesCollectionItem::cellHeight + kGridSpacing));
    m_grid->hide();

    m_cancel = new QPushButton(repeatText("STR_CANCEL"), this);
    m_ok = new QPushButton(repeatText("STR_OK"), this);
    m_ok->setDefault(true);
    m_cancel->setGeometry(contentWidth - 210, contentHeight - 40, 95, 28);
    m_ok->setGeometry(contentWidth - 105, contentHeight - 40, 95, 28);
    // ok's result is dropped here; a refused rule simply leaves the editor open.
    connect(m_ok, &QPushButton::clicked, this, [this] { ok(); });
    connect(m_cancel, &QPushButton::clicked, this, [this] { cancel(); });
}

SDRepeatController::~SDRepeatController() = default;

void SDRepeatController::setup()
{
    const int kind = int(seriesDto.type);
    // A stored type outside 0 to 4 falls back to segment 0, so button() finds a button here.
    const int number = kind >= 0 && kind <= 4 ? kind : 0;
    m_segments->button(number)->setChecked(true);
    setSubView(number);
}

int SDRepeatController::selectedSegment() const
{
    return m_segments->checkedId();
}

QPushButton *SDRepeatController::segmentButton(int number) const
{
    // An id outside 0 to 4 gives null.
    return static_cast<QPushButton *>(m_segments->button(number));
}

void SDRepeatController::clearContainer()
{
    // Labels and combos alike are hidden at once so the new row does not overlap them, and they
    // are destroyed later from the event loop.
    for (QObject *child : m_container->children()) {
        if (auto *widget = qobject_cast<QWidget *>(child)) {
            widget->hide();
            widget->deleteLater();
        }
    }
    // With every box pointer nulled, ok and commit see only the current kind's boxes, and a null
    // box reads as index -1 there.
    m_comboBox365Day = m_comboBoxSourceHorizontalPickerDay = m_comboBox365Week = nullptr;
    m_comboBoxMonth = m_comboBox365Month = m_comboBoxMonthCount = nullptr;
    m_comboBox365Year = m_comboBoxYear = nullptr;
}

void SDRepeatController::setSubView(int number)
{
    // Each change of kind starts from an empty row and an empty, hidden grid; kind 0 and any
    // unknown number leave both that way.
    clearContainer();
    reloadGrid({}, false);
    m_grid->hide();
    switch (number) {
    case 1:
        everyday();
        break;
    case 2:
        everyWeek();
        break;
    case 3:
        everyMonth();
        break;
    case 4:
        everyYear();
        break;
    default:
        break;
    }
}

QComboBox *SDRepeatController::makeCombo(int x, int width, const QStringList &entries, bool editable)
{
    // The box starts with no entry chosen, so the first selectEntry always changes the index and
    // fires any handler connected by then.
    auto *combo = new QComboBox(m_container);
    combo->setGeometry(x, 0, width, kRowHeight);
    combo->setEditable(editable);
    {
        // Filling an empty combo box selects its first entry; the caller chooses instead.
        const QSignalBlocker blocker(combo);
        combo->addItems(entries);
        combo->setCurrentIndex(-1);
    }
    combo->show();
    return combo;
}

void SDRepeatController::addLabel(const QString &key)
{
    // The label occupies x 20 to 100, left of the first combo at x 100.
    auto *label = new QLabel(SDLocalization::localizedStringForKey(key), m_container);
    label->setTextFormat(Qt::PlainText);
    label->setGeometry(20, 0, 80, kRowHeight);
    label->show();
}

void SDRepeatController::reloadGrid(const QStringList &items, bool multiple)
{
    // A reload starts every cell unmarked. The old cells go at once from view (a cell may be
    // the sender of the click being handled, so it is deleted later).
    for (SDSeriesCollectionItem *cell : m_cells) {
        cell->hide();
        cell->deleteLater();
    }
    m_cells.clear();
    // m_items and m_multiple describe the grid now shown; cellClicked reads m_multiple.
    m_items = items;
    m_multiple = multiple;
    for (int i = 0; i < items.size(); ++i) {
        auto *cell = new SDSeriesCollectionItem(items[i], m_grid);
        // For example, cell 9 goes to column 2, row 1, at (2 × 44, 1 × 30) = (88, 30).
        cell->move((i % kGridColumns) * (SDSeriesCollectionItem::cellWidth + kGridSpacing),
            (i / kGridColumns) * (SDSeriesCollectionItem::cellHeight + kGridSpacing));
        const std::size_t position = std::size_t(i);
        // The lambda captures the position rather than the cell; cellClicked checks it against the
        // current cells.
        connect(cell, &SDSeriesCollectionItem::clicked, this,
            [this, position] { cellClicked(position); });
        cell->show();
        m_cells.push_back(cell);
    }
}

void SDRepeatController::cellClicked(std::size_t position)
{
    if (position >= m_cells.size())
        return;
    // A multiple grid toggles just this cell. In a single grid, clicking an already marked cell
    // keeps it marked.
    if (m_multiple) {
        m_cells[position]->setHighlight(!m_cells[position]->isHighlighted());
        return;
    }
    // Single choice: one mark, so the value OK reads is the one the user sees chosen.
    for (std::size_t i = 0; i < m_cells.size(); ++i)
        m_cells[i]->setHighlight(i == position);
}

void SDRepeatController::markPosition(int position)
{
    // Takes the same path as a click, so in a multiple grid each position must be marked only once
    // or it toggles back off; a position outside the grid is ignored.
    if (position >= 0 && std::size_t(position) < m_cells.size())
        cellClicked(std::size_t(position));
}

std::vector<int> SDRepeatController::markedPositions() const
{
    std::vector<int> out;
    // Positions come out ascending; ok treats them as a weekday mask, or takes the last one + 1 as
    // the chosen day or month.
    for (std::size_t i = 0; i < m_cells.size(); ++i) {
        if (m_cells[i]->isHighlighted())
            out.push_back(int(i));
    }
    return out;
}

void SDRepeatController::everyday()
{
    addLabel(QStringLiteral("STR_TASK_RECURRENCE_IN"));
    m_comboBox365Day = makeCombo(100, 100, dayNumbers(365), false);
    // A stored afterCount of 3 selects index 2, the entry "3"; a count of 0 or less shows 1.
    selectEntry(m_comboBox365Day, seriesDto.afterCount > 0 ? seriesDto.afterCount - 1 : 0);
    m_comboBoxSourceHorizontalPickerDay = makeCombo(215, 100, Task::afterType(), false);
    selectEntry(m_comboBoxSourceHorizontalPickerDay, int(seriesDto.afterType) - 1);
}

void SDRepeatController::everyWeek()
{
    addLabel(QStringLiteral("STR_TASK_RECURRENCE_EVERY_W"));
    m_comboBox365Week = makeCombo(100, 100, numbered({}, repeatText("STR_TASK_SERIES_WEEK")), true);
    // Attached before the stored count is selected, so the validator's display follows that first
    // choice.
    SeriesCountValidator::attach(m_comboBox365Week, QString(), repeatText("STR_TASK_SERIES_WEEK"));
    // weekCount 2 selects index 1; a count of 0 leaves the box empty, and ok refuses it.
    selectEntry(m_comboBox365Week, seriesDto.weekCount - 1);
    reloadGrid(Task::shortDayOfWeekNames(), true);
    m_grid->show();
    for (int i = 0; i < 7; ++i) {
        // Bit i marks cell i, so rawValue 0b101 marks cells 0 and 2; ok rebuilds the mask the same
        // way, so the name order must match the bit order.
        if (seriesDto.daysOfWeek.rawValue() & (1u << i))
            markPosition(i);
    }
}

void SDRepeatController::everyMonth()
{
    addLabel(QStringLiteral("STR_REPEAT"));
    m_comboBox365Month =
        makeCombo(215, 120, numbered({}, repeatText("STR_TASK_SERIES_MONTH")), false);
    // Holds the weekTypes list: index 0 is the day-of-month form, and 1 and up are the
    // n-th-weekday forms.
    m_comboBoxMonth = makeCombo(100, 100, weekTypes(), false);
    m_comboBoxMonthCount = makeCombo(350, 140,
        numbered(repeatText("STR_TASK_RECURRENCE_IN"), repeatText("STR_TASK_SERIES_MONTH")), true);
    SeriesCountValidator::attach(
        m_comboBoxMonthCount, repeatText("STR_TASK_RECURRENCE_IN"), repeatText("STR_TASK_SERIES_MONTH"));
    selectEntry(m_comboBoxMonthCount, 0);
    // The "in n months" box starts at entry 1 and stays hidden until settingMonthView switches to
    // a weekday form.
    m_comboBoxMonthCount->hide();
    // Connected before the stored values are selected. The first selectEntry on this box fires
    // settingMonthView, which refills m_comboBox365Month and resets it to 0, so that box is always
    // selected afterwards.
    connect(m_comboBoxMonth, &QComboBox::currentIndexChanged, this,
        [this](int index) { settingMonthView(index); });
    reloadGrid(dayNumbers(31), false);
    m_grid->show();

    if (seriesDto.type == VLTaskSeriesType::None) {
        // A new rule starts on the day-of-month form with no day marked, so ok refuses it until a
        // day is clicked.
        selectEntry(m_comboBoxMonth, 0);
        selectEntry(m_comboBox365Month, 0);
    } else if (seriesDto.monthType == VLTaskSeriesMonthType::WithWeekType) {
        // For example, monthWeekType 2 switches the row to weekday names and shows the count box;
        // monthDayOfWeek 1 then selects the first name.
        selectEntry(m_comboBoxMonth, int(seriesDto.monthWeekType));
        selectEntry(m_comboBox365Month, int(seriesDto.monthDayOfWeek) - 1);
        selectEntry(m_comboBoxMonthCount, seriesDto.monthCount - 1);
    } else {
        selectEntry(m_comboBoxMonth, 0);
        selectEntry(m_comboBox365Month, seriesDto.monthCount > 0 ? seriesDto.monthCount - 1 : 0);
        // monthDay 15 marks cell 14; a stored day of 0 or less marks the first cell.
        markPosition(seriesDto.monthDay > 0 ? seriesDto.monthDay - 1 : 0);
    }
}

void SDRepeatController::settingMonthView(int index)
{
    // Blocked so that clear and addItems do not report index changes midway; the box always ends
    // on its first entry.
    const QSignalBlocker blocker(m_comboBox365Month);
    m_comboBox365Month->clear();
    // Index -1 falls to the day-of-month form, like index 0.
    if (index >= 1) {
        m_comboBox365Month->addItems(Task::dayOfWeekNames());
        m_monthIsEvery = false;
        m_comboBoxMonthCount->show();
        m_grid->hide();
    } else {
        m_comboBox365Month->addItems(numbered({}, repeatText("STR_TASK_SERIES_MONTH")));
        m_monthIsEvery = true;
        m_comboBoxMonthCount->hide();
        m_grid->show();
    }
    m_comboBox365Month->setCurrentIndex(0);
}

void SDRepeatController::everyYear()
{
    addLabel(QStringLiteral("STR_REPEAT"));
    m_comboBox365Year = makeCombo(100, 100, weekTypes(), false);
    m_comboBoxYear = makeCombo(215, 100, Task::monthNames(), false);
    // Connected before the selections below for the same reason as in the monthly row: the
    // week-type choice rebuilds m_comboBoxYear and the grid.
    connect(m_comboBox365Year, &QComboBox::currentIndexChanged, this,
        [this](int index) { settingYearView(index); });
    connect(m_comboBoxYear, &QComboBox::currentIndexChanged, this, [this](int index) {
        // A month in the day-of-month form shows that month's days; the month cells of the
        // n-th-weekday form stay.
        if (m_yearIsEvery && index >= 0)
            reloadGrid(dayNumbers(getCountOfDaysInMonth(index + 1)), false);
    });
    reloadGrid(dayNumbers(31), false);
    m_grid->show();

    if (seriesDto.type == VLTaskSeriesType::None) {
        // Set before the selections below, because the month box's handler reads it.
        m_yearIsEvery = true;
        selectEntry(m_comboBoxYear, 0);
        selectEntry(m_comboBox365Year, 0);
    } else if (seriesDto.yearType == VLTaskSeriesYearType::WithWeekType) {
        // The week type is selected first: settingYearView turns m_comboBoxYear into weekday names
        // and the grid into twelve month cells. For example, yearMonth 3 then marks the third
        // month cell.
        selectEntry(m_comboBox365Year, int(seriesDto.yearWeekType));
        selectEntry(m_comboBoxYear, int(seriesDto.yearDayOfWeek) - 1);
        markPosition(int(seriesDto.yearMonth) - 1);
    } else {
        // Index 0 runs settingYearView(0), giving month names and January's days. Selecting
        // yearMonth next reloads the grid at that month's length before marking: yearMonth 2 with
        // day 29 marks cell 28 only when this year's February has 29 days.
        selectEntry(m_comboBox365Year, 0);
        selectEntry(m_comboBoxYear, int(seriesDto.yearMonth) - 1);
        markPosition(seriesDto.yearMonthDay > 0 ? seriesDto.yearMonthDay - 1 : 0);
    }
}

void SDRepeatController::settingYearView(int index)
{
    const bool every = index <= 0;
    m_yearIsEvery = every;
    {
        // Blocked so the month handler does not reload the grid while entries are replaced; the
        // grid is reloaded explicitly below.
        const QSignalBlocker blocker(m_comboBoxYear);
        m_comboBoxYear->clear();
        m_comboBoxYear->addItems(every ? Task::monthNames() : Task::dayOfWeekNames());
        m_comboBoxYear->setCurrentIndex(0);
    }
    if (every) {
        // January's days, matching the first month entry just selected.
        reloadGrid(dayNumbers(getCountOfDaysInMonth(1)), false);
    } else {
        // Month names use the interface locale; ok reads the marked month cell's position + 1 as
        // the month.
        const QLocale locale(m_localeName);
        QStringList months;
        for (int m = 1; m <= 12; ++m)
            months << locale.standaloneMonthName(m, QLocale::ShortFormat);
        reloadGrid(months, false);
    }
}

int SDRepeatController::getCountOfDaysInMonth(int indexMonth) const
{
    // The year comes from the injected clock, so February gives 29 days in a leap year and 28
    // otherwise.
    return QDate(m_clock.wallClockNow().date().year(), indexMonth, 1).daysInMonth();
}

bool SDRepeatController::ok()
{
    // A count typed but not yet confirmed is the one the user sees: take it before reading.
    SeriesCountValidator::commit(m_comboBox365Week);
    SeriesCountValidator::commit(m_comboBoxMonthCount);
    const std::vector<int> marked = markedPositions();
    // The 1-based number of the highest marked cell, or 0 when none is marked: marked {14} gives
    // 15.
    const int last = marked.empty() ? 0 : marked.back() + 1;
    // A null box reads as -1, so its count becomes 0 and the rule is refused.
    auto indexOf = [](QComboBox *combo) { return combo ? combo->currentIndex() : -1; };

    // Working on a copy leaves seriesDto untouched whenever ok returns false.
    SDSeriesDTO rule = seriesDto;
    switch (selectedSegment()) {
    case 1: {
        // Count index 2 with unit index 0 gives an afterCount of 3 with unit 1.
        const int count = indexOf(m_comboBox365Day) + 1;
        const int unit = indexOf(m_comboBoxSourceHorizontalPickerDay) + 1;
        if (count <= 0 || unit <= 0)
            return false;
        rule.setAfterCount(count, VLTaskSeriesAfterType(unit));
        break;
    }
    case 2: {
        int days = 0;
        // Cell i sets bit i, mirroring everyWeek: cells 0 and 2 give 5.
        for (int i : marked)
            days |= 1 << i;
        const int count = indexOf(m_comboBox365Week) + 1;
        if (days == 0 || count <= 0)
            return false;
        rule.setWeekCount(count, VLTaskSeriesWeek(quint32(days)));
        break;
    }
    case 3:
        // The form was set by settingMonthView from the week-type box.
        if (m_monthIsEvery) {
            // A day-of-month rule needs its day: day 0 would never come.
            if (last == 0 || indexOf(m_comboBox365Month) < 0)
                return false;
            // Entry index 1 with cell 14 marked gives every 2 months on day 15.
            rule.setMonthCount(indexOf(m_comboBox365Month) + 1, last);
        } else {
            const int count = indexOf(m_comboBoxMonthCount) + 1;
            // Week index 0 is the day-of-month form, so a week below 1 is refused.
            const int week = indexOf(m_comboBoxMonth);
            const int weekday = indexOf(m_comboBox365Month) + 1;
            if (count <= 0 || week < 1 || weekday < 1)
                return false;
            rule.setMonthCount(
                count, VLTaskSeriesWeekType(week), VLTaskSeriesWeekDay(weekday));
        }
        break;
    case 4:
        if (m_yearIsEvery) {
            // Month 1 is January, and the day comes from the marked cell.
            const int month = indexOf(m_comboBoxYear) + 1;
            if (last == 0 || month <= 0)
                return false;
            rule.setYearMonth(VLTaskSeriesMonth(month), last);
        } else {
            // The n-th weekday of which month: without a month nothing is written or reported.
            const int week = indexOf(m_comboBox365Year);
            const int weekday = indexOf(m_comboBoxYear) + 1;
            if (last == 0 || week < 1 || weekday < 1)
                return false;
            rule.setYearMonth(
                VLTaskSeriesMonth(last), VLTaskSeriesWeekType(week), VLTaskSeriesWeekDay(weekday));
        }
        break;
    default:
        // Kind 0, or no checked segment (id -1), clears the rule.
        rule.reset();
        break;
    }
    seriesDto = rule;
    // onSelect runs after seriesDto holds the new rule, so it can read the rule from the
    // controller.
    if (onSelect)
        onSelect(*this);
    closePopover();
    return true;
}

void SDRepeatController::cancel()
{
    // seriesDto stays as it was.
    closePopover();
}

void SDRepeatController::closePopover()
{
    // popover is a QPointer, so a popover already destroyed reads as null and nothing is closed.
    if (popover)
        popover->close();
}

} // namespace velmora
