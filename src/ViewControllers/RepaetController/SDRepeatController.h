#pragma once

#include "Core/Task/SDSeriesDTO.h"

#include <QPointer>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <vector>

class QButtonGroup;
class QComboBox;
class QPushButton;

namespace velmora {

class Clock;
class SDSeriesCollectionItem;

// The recurrence editor: five kinds of rule (none, daily, weekly, monthly, yearly), a row of
// combo boxes for the chosen kind and a grid of weekdays, days or months to mark. The task panel
// sets `seriesDto` and `onSelect`, then calls setup(); OK rewrites `seriesDto` and calls
// `onSelect`; Cancel and a click outside change nothing. A rule that lacks its day, weekday or
// month keeps the editor open instead of being written wrong.
//
// GUI thread only.
class SDRepeatController : public QWidget
{
    Q_OBJECT

public:
    static constexpr int contentWidth = 520;
    static constexpr int contentHeight = 300;

    // `localeName`: the interface language (short month names); `clock`: the current year.
    SDRepeatController(const QString &localeName, const Clock &clock, QWidget *parent = nullptr);
    ~SDRepeatController() override;

    QPointer<QWidget> popover;
    std::function<void(SDRepeatController &)> onSelect;
    std::function<void(SDRepeatController &)> onCancel;
    SDSeriesDTO seriesDto;

    // After seriesDto was set: selects its kind and fills that row.
    void setup();
    // Shows the row of kind 0..4 (filled from seriesDto).
    void setSubView(int number);
    // True when the rule was written (and the editor closed).
    bool ok();
    void cancel();

    // Days of a month (1 = January) in the current year.
    int getCountOfDaysInMonth(int indexMonth) const;

    // Parts, for checks.
    int selectedSegment() const;
    QPushButton *segmentButton(int number) const;
    QWidget *viewContainer() const { return m_container; }
    QComboBox *comboBox365Day() const { return m_comboBox365Day; }
    QComboBox *comboBoxSourceHorizontalPickerDay() const
    {
        return m_comboBoxSourceHorizontalPickerDay;
    }
    QComboBox *comboBox365Week() const { return m_comboBox365Week; }
    QComboBox *comboBoxMonth() const { return m_comboBoxMonth; }
    QComboBox *comboBox365Month() const { return m_comboBox365Month; }
    QComboBox *comboBoxMonthCount() const { return m_comboBoxMonthCount; }
    QComboBox *comboBox365Year() const { return m_comboBox365Year; }
    QComboBox *comboBoxYear() const { return m_comboBoxYear; }
    QWidget *grid() const { return m_grid; }
    const QStringList &collectionViewItems() const { return m_items; }
    const std::vector<SDSeriesCollectionItem *> &gridCells() const { return m_cells; }
    std::vector<int> markedPositions() const;
    bool monthIsEvery() const { return m_monthIsEvery; }
    bool yearIsEvery() const { return m_yearIsEvery; }
    QPushButton *okButton() const { return m_ok; }
    QPushButton *cancelButton() const { return m_cancel; }

private:
    void everyday();
    void everyWeek();
    void everyMonth();
    void everyYear();
    void settingMonthView(int index);
    void settingYearView(int index);
    void clearContainer();
    QComboBox *makeCombo(int x, int width, const QStringList &entries, bool editable);
    void addLabel(const QString &key);
    void reloadGrid(const QStringList &items, bool multiple);
    void cellClicked(std::size_t position);
    void markPosition(int position);
    void closePopover();

    const Clock &m_clock;
    QString m_localeName;
    QButtonGroup *m_segments = nullptr;
    QWidget *m_container = nullptr;
    QWidget *m_grid = nullptr;
    QPushButton *m_ok = nullptr;
    QPushButton *m_cancel = nullptr;
    QStringList m_items;
    std::vector<SDSeriesCollectionItem *> m_cells;
    bool m_multiple = false;
    bool m_monthIsEvery = true;
    bool m_yearIsEvery = true;
    QComboBox *m_comboBox365Day = nullptr;
    QComboBox *m_comboBoxSourceHorizontalPickerDay = nullptr;
    QComboBox *m_comboBox365Week = nullptr;
    QComboBox *m_comboBoxMonth = nullptr;
    QComboBox *m_comboBox365Month = nullptr;
    QComboBox *m_comboBoxMonthCount = nullptr;
    QComboBox *m_comboBox365Year = nullptr;
    QComboBox *m_comboBoxYear = nullptr;
};

} // namespace velmora
