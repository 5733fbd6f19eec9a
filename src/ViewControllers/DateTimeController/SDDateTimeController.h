#pragma once

#include <QDateTime>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class QCheckBox;
class QDateTimeEdit;
class QLabel;
class QPushButton;

namespace velmora {

class Clock;
class SDCalendarView;

// The term picker: a day or a range of days on a month calendar, optionally with begin and end
// times of day, or no term. The caller sets `date`, `termEndDate`, `dateEnabled`, `timeEnabled`
// and `onChange`, then calls setup(); `onChange` receives the picker after OK and after
// "without term", and the caller writes the four values. Cancel and a click outside report
// nothing. The picker writes nothing itself.
//
// Term values are wall-clock values held in UTC; a whole-day term runs from 00:00:00 to
// 23:59:59. GUI thread only.
class SDDateTimeController : public QWidget
{
    Q_OBJECT

public:
    static constexpr int contentWidth = 320;
    static constexpr int contentHeight = 360;

    // `localeName`: the interface language of the calendar; `clock`: today.
    SDDateTimeController(const QString &localeName, const Clock &clock, QWidget *parent = nullptr);
    ~SDDateTimeController() override;

    // The window that shows the picker; OK, Cancel and "without term" close it.
    QPointer<QWidget> popover;
    std::function<void(SDDateTimeController &)> onChange;

    bool dateEnabled = false;
    bool timeEnabled = false;
    std::optional<QDateTime> date;
    std::optional<QDateTime> termEndDate;
    std::optional<QDateTime> timeBegin;
    std::optional<QDateTime> timeEnd;

    bool rangeDateEnable() const { return m_rangeDateEnable; }
    void setRangeDateEnable(bool enable);

    // After the caller set the values: decides the range mode and fills the controls.
    void setup();

    void ok();
    void cancel();
    void withoutTerm();
    void timeEnabledDidClick();

    SDCalendarView &calendarView() const { return *m_calendar; }
    QCheckBox *timeCheckBox() const { return m_timeEnabled; }
    QDateTimeEdit *timeBeginEdit() const { return m_timeBegin; }
    QDateTimeEdit *timeEndEdit() const { return m_timeEnd; }
    QPushButton *okButton() const { return m_ok; }
    QPushButton *withoutTermButton() const { return m_withoutTerm; }
    QPushButton *cancelButton() const { return m_cancel; }

private:
    void setupTimeDates();
    void daySelected();
    // The term OK would report: the picked days with the pickers' times.
    std::pair<std::optional<QDateTime>, std::optional<QDateTime>> combinedTerm() const;
    void closePopover();

    const Clock &m_clock;
    bool m_rangeDateEnable = false;
    SDCalendarView *m_calendar = nullptr;
    QCheckBox *m_timeEnabled = nullptr;
    QDateTimeEdit *m_timeBegin = nullptr;
    QLabel *m_minus = nullptr;
    QDateTimeEdit *m_timeEnd = nullptr;
    QPushButton *m_withoutTerm = nullptr;
    QPushButton *m_cancel = nullptr;
    QPushButton *m_ok = nullptr;
};

} // namespace velmora
