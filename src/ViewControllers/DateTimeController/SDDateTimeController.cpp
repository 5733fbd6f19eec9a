/*
 * Runs the term picker: a reduced month calendar, a time checkbox with begin and end time editors,
 * and buttons for no term, cancel and OK. The caller fills the public values and calls setup(),
 * which decides the range mode and fills the calendar and the editors. Day clicks rewrite date and
 * termEndDate in place and keep their old times of day. ok() merges the picked days with the
 * editors' times through combinedTerm, refuses an end before the begin, stores the result and
 * calls onChange. withoutTerm clears the term and reports it too.
 */
#include "ViewControllers/DateTimeController/SDDateTimeController.h"

#include "Controls/Calendar/SDCalendarView.h"
#include "Controls/VelmoraStyle.h"
#include "Core/Localization/SDLocalization.h"
#include "Core/Utils/Clock.h"

#include <QCheckBox>
#include <QDateTimeEdit>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QTimeZone>
#include <QVBoxLayout>

#include <algorithm>

namespace velmora {

namespace {

QString dateTimeText(const char *key)
{
    return SDLocalization::localizedStringForKey(QString::fromLatin1(key));
}

// Every term value the picker writes is built here in UTC.
QDateTime at(const QDate &day, int hour, int minute, int second)
{
    return QDateTime(day, QTime(hour, minute, second), QTimeZone::utc());
}

QFont dateTimeFont(int pixels, bool bold = false)
{
    QFont font = VelmoraStyle::interfaceFont();
    font.setPixelSize(pixels);
    font.setBold(bold);
    return font;
}

} // namespace

SDDateTimeController::SDDateTimeController(
    const QString &localeName, const Clock &clock, QWidget *parent)
    : QWidget(parent)
    , m_clock(clock)
{
    resize(contentWidth, contentHeight);
    m_calendar = new SDCalendarView(localeName, clock, this);
    m_calendar->resize(SDCalendarView::DEFAULT_WIDTH, SDCalendarView::DEFAULT_HEIGHT);
    // A smaller month: 25-pixel days, 11-pixel texts, a taller row of weekday names.
    m_calendar->widthAndHeightDay = 25;
    m_calendar->weekHeight += 10;
    m_calendar->buttonHeightParam = 15;
    m_calendar->xZeroPosition = 44;
    m_calendar->weekdayNameFont = dateTimeFont(11, true);
    for (QFont *font : {&m_calendar->selectedDayFont, &m_calendar->normalDayFont,
             &m_calendar->todayFont, &m_calendar->normalNoMonthDayFont})
        *font = dateTimeFont(11);
    // The fixed height comes from preferredHeight after the day size and fonts above are set, so
    // it fits the smaller month.
    m_calendar->setFixedSize(SDCalendarView::DEFAULT_WIDTH, m_calendar->preferredHeight());
    m_calendar->relayout();

    m_timeEnabled = new QCheckBox(dateTimeText("STR_TIME"), this);
    m_timeBegin = new QDateTimeEdit(this);
    m_timeEnd = new QDateTimeEdit(this);
    // The times as the interface language writes a term's times ("6:30 PM", "18:30"), as the
    // task list and the task panel show the term once it is chosen.
    const QLocale locale(localeName);
    for (QDateTimeEdit *edit : {m_timeBegin, m_timeEnd}) {
        // The editors work in UTC, as the term values are held, so they show the stored wall-clock
        // time without any zone shift.
        edit->setTimeSpec(Qt::UTC);
        edit->setLocale(locale);
        edit->setDisplayFormat(locale.timeFormat(QLocale::ShortFormat));
        // At least 72 pixels wide, and wider when the locale's time format needs it.
        edit->setFixedWidth(std::max(72, edit->sizeHint().width()));
        // Any time edit enables OK; setupTimeDates blocks these signals while it fills the
        // editors, so filling alone does not.
        connect(edit, &QDateTimeEdit::dateTimeChanged, this, [this] { m_ok->setEnabled(true); });
    }
    m_minus = new QLabel(QStringLiteral("–"), this);
    m_withoutTerm = new QPushButton(dateTimeText("STR_NOTERM"), this);
    m_cancel = new QPushButton(dateTimeText("STR_CANCEL"), this);
    m_ok = new QPushButton(dateTimeText("STR_OK"), this);
    m_ok->setDefault(true);

    auto *times = new QHBoxLayout;
    times->addWidget(m_timeEnabled);
    times->addStretch();
    times->addWidget(m_timeBegin);
    times->addWidget(m_minus);
    times->addWidget(m_timeEnd);
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(m_withoutTerm);
    buttons->addStretch();
    buttons->addWidget(m_cancel);
    buttons->addWidget(m_ok);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 8, 12, 12);
    layout->addWidget(m_calendar, 0, Qt::AlignHCenter);
    layout->addStretch();
    layout->addLayout(times);
    layout->addSpacing(8);
    layout->addLayout(buttons);

    // This uses clicked, not toggled: timeEnabledDidClick flips timeEnabled itself and then sets
    // the check state to match.
    connect(m_timeEnabled, &QCheckBox::clicked, this, [this] { timeEnabledDidClick(); });
    connect(m_ok, &QPushButton::clicked, this, [this] { ok(); });
    connect(m_cancel, &QPushButton::clicked, this, [this] { cancel(); });
    connect(m_withoutTerm, &QPushButton::clicked, this, [this] { withoutTerm(); });
}

SDDateTimeController::~SDDateTimeController() = default;

void SDDateTimeController::setRangeDateEnable(bool enable)
{
    m_rangeDateEnable = enable;
    // The calendar gets the same flag, so it selects a range of days instead of a single day.
    m_calendar->rangeDateModeEnable = enable;
}

void SDDateTimeController::setup()
{
    // A term over several days (or with only one end) is edited as a range; decided once.
    const bool begins = date.has_value(), ends = termEndDate.has_value();
    // Example: 5 March to 8 March gives range mode, and both ends on 5 March gives a single day. A
    // term with only one end also gives range mode.
    setRangeDateEnable(begins != ends
        || (begins && ends && date->toUTC().date() != termEndDate->toUTC().date()));

    m_timeEnabled->setChecked(timeEnabled);
    // The time checkbox and "without term" are usable only when a term is set; OK stays off until
    // something changes.
    m_timeEnabled->setEnabled(dateEnabled);
    m_ok->setEnabled(false);
    m_withoutTerm->setEnabled(dateEnabled);

    m_calendar->selectedDate = date ? std::optional<QDate>(date->toUTC().date()) : std::nullopt;
    m_calendar->selectedEndDate =
        termEndDate ? std::optional<QDate>(termEndDate->toUTC().date()) : std::nullopt;
    // The calendar opens on the month of the term, or on today's month when there is none.
    m_calendar->displayedDate = date ? date->toUTC().date() : m_clock.wallClockNow().date();
    for (QLabel *label : m_calendar->weeksNumberLabels()) {
        if (label)
            label->hide();
    }
    m_calendar->updateData();
    QPointer<SDDateTimeController> self(this);
    // The callback goes through a QPointer, so a selection made after the picker is gone does
    // nothing.
    m_calendar->onSelect = [self](SDCalendarView &) {
        if (self)
            self->daySelected();
    };
    setupTimeDates();
}

void SDDateTimeController::setupTimeDates()
{
    // With no term the editors show today's whole day, 00:00:00 to 23:59:59; termEndDate is
    // written, but date stays empty. A term without an end gets its begin as the end.
    if (!date) {
        const QDate today = m_clock.wallClockNow().date();
        timeBegin = at(today, 0, 0, 0);
        termEndDate = at(today, 23, 59, 59);
    } else {
        timeBegin = date;
        if (!termEndDate)
            termEndDate = date;
    }
    timeEnd = termEndDate;
    m_timeBegin->setVisible(timeEnabled);
    m_minus->setVisible(timeEnabled);
    m_timeEnd->setVisible(timeEnabled);
    // The signal blockers keep the filling of the editors from enabling OK.
    const QSignalBlocker blockBegin(m_timeBegin);
    const QSignalBlocker blockEnd(m_timeEnd);
    m_timeBegin->setDateTime(timeBegin->toUTC());
    m_timeEnd->setDateTime(timeEnd->toUTC());
}

void SDDateTimeController::daySelected()
{
    m_ok->setEnabled(true);
    m_withoutTerm->setEnabled(true);
    // Every click enables OK and "without term"; when the calendar has no selected day, the term
    // values stay as they are.
    if (!m_calendar->selectedDate)
        return;
    const QDate picked = *m_calendar->selectedDate;
    // The first pick on an empty term gives the whole day. Otherwise the begin moves to the picked
    // day, keeps its hour and minute, and gets second 0.
    if (!date) {
        date = at(picked, 0, 0, 0);
        termEndDate = at(picked, 23, 59, 59);
    } else {
        const QTime old = date->toUTC().time();
        date = at(picked, old.hour(), old.minute(), 0);
        // In range mode the end moves to the calendar's end day, or to the picked day when there
        // is none, at 00:00:59.
        if (m_rangeDateEnable) {
            // The time of day comes from the end picker at OK.
            termEndDate = at(m_calendar->selectedEndDate.value_or(picked), 0, 0, 59);
        } else if (termEndDate) {
            // On a single day the end moves to the picked day, keeps its hour and minute, and gets
            // second 59.
            const QTime oldEnd = termEndDate->toUTC().time();
            termEndDate = at(picked, oldEnd.hour(), oldEnd.minute(), 59);
        }
    }
    dateEnabled = true;
    m_timeEnabled->setEnabled(true);
}

std::pair<std::optional<QDateTime>, std::optional<QDateTime>>
SDDateTimeController::combinedTerm() const
{
    std::optional<QDateTime> begin = date;
    std::optional<QDateTime> end = termEndDate;
    const QTime beginTime = m_timeBegin->dateTime().toUTC().time();
    const QTime endTime = m_timeEnd->dateTime().toUTC().time();
    // With times or a range, the begin takes the begin editor's hour and minute at second 0. The
    // end takes the end editor's, at second 59 when the begin is 00:00 and second 0 otherwise.
    // Example: begin 00:00 and end 23:59 give 23:59:59.
    if (timeEnabled || m_rangeDateEnable) {
        if (begin)
            begin = at(begin->toUTC().date(), beginTime.hour(), beginTime.minute(), 0);
        if (end) {
            const bool beginsAtMidnight = begin && begin->toUTC().time().hour() == 0
                && begin->toUTC().time().minute() == 0;
            end = at(end->toUTC().date(), endTime.hour(), endTime.minute(),
                beginsAtMidnight ? 59 : 0);
        }
    } else {
        // Without times the term covers whole days, from 00:00:00 on the first day to 23:59:59 on
        // the last.
        if (begin)
            begin = at(begin->toUTC().date(), 0, 0, 0);
        if (end)
            end = at(end->toUTC().date(), 23, 59, 59);
    }
    return {begin, end};
}

void SDDateTimeController::ok()
{
    // The term as it will be written is checked, not the two time fields alone: a range from
    // 5 March 18:00 to 8 March 09:00 is valid, 10:00 to 09:00 of one day is not.
    const auto [begin, end] = combinedTerm();
    // An end before the begin leaves the popover open and reports nothing; an end equal to the
    // begin is accepted.
    if (begin && end && *end < *begin)
        return;
    timeBegin = m_timeBegin->dateTime();
    timeEnd = m_timeEnd->dateTime();
    date = begin;
    termEndDate = end;
    if (onChange)
        onChange(*this);
    closePopover();
}

void SDDateTimeController::cancel()
{
    closePopover();
}

void SDDateTimeController::withoutTerm()
{
    // Both flags and both term values are cleared before onChange, so the caller receives a picker
    // that holds no term.
    dateEnabled = false;
    timeEnabled = false;
    date.reset();
    termEndDate.reset();
    if (onChange)
        onChange(*this);
    closePopover();
}

void SDDateTimeController::timeEnabledDidClick()
{
    // The flag is flipped before setupTimeDates, so the editors are shown or hidden for the new
    // value.
    timeEnabled = !timeEnabled;
    m_timeEnabled->setChecked(timeEnabled);
    m_ok->setEnabled(true);
    setupTimeDates();
}

void SDDateTimeController::closePopover()
{
    // The popover is a QPointer, so when it was never set or its window is already gone, nothing
    // is closed.
    if (popover)
        popover->close();
}

} // namespace velmora
