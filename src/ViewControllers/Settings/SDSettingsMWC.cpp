/*
 * Builds the preferences window: a form with the language, the reminder lead time and two hour
 * lists for the working day, then one checkbox per switch in the order of SDSettings::allSwitches.
 * Language, lead time and switches go through an SDSettings model that the window creates from the
 * same services; showModel redraws the window from that model whenever it emits changed. The
 * working day skips the model: fetchWorkTime and setWorkTime read and write the user defaults and
 * the sync settings directly. Widgets are wired to activated and clicked, which setCurrentIndex
 * and setChecked do not emit, so filling the widgets from code writes nothing back.
 */
#include "ViewControllers/Settings/SDSettingsMWC.h"

#include "Core/Localization/LocalizationRuntime.h"
#include "Core/Log/Log.h"
#include "Core/Settings/SDSyncSettings.h"
#include "Core/Settings/SDUserDefaults.h"
#include "ViewControllers/Main/SDMenuHelper.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace velmora {

namespace {

// The last entry of each hour list, so a list holds 24 entries and an entry's index equals its
// hour.
constexpr int kLastHour = 23;

// Each of the seven switches has a case; the return after the switch is reached only for a value
// outside the enum.
const char *switchTitleKey(SDSettings::Switch which)
{
    switch (which) {
    case SDSettings::Switch::showTagsInNavigator: return "STR_SHOW_TAGS_IN_NAVIGATOR";
    case SDSettings::Switch::showMarkersInNavigator: return "STR_SHOW_MARKERS_IN_NAVIGATOR";
    case SDSettings::Switch::showOverdueInNavigator: return "STR_SHOW_OVERDUE_IN_NAVIGATOR";
    case SDSettings::Switch::showTaskNumbersInNavigator:
        return "STR_SHOW_TASK_NUMBERS_IN_NAVIGATOR";
    case SDSettings::Switch::addingTasksToBottom: return "STR_ADDING_TASKS_TO_BOTTOM";
    case SDSettings::Switch::enableTiming: return "STR_ENABLE_TIMING";
    case SDSettings::Switch::showEmployeesInNavigator: return "STR_SHOW_EMPLOYEES_IN_NAVIGATOR";
    }
    return "";
}

QComboBox *hourComboBox(const QString &name, QWidget *parent)
{
    auto *box = new QComboBox(parent);
    box->setObjectName(name);
    // Whole hours without a leading zero, as the stored working day writes them.
    for (int hour = 0; hour <= kLastHour; ++hour)
        box->addItem(QString::number(hour));
    // Starts with no hour selected, so setWorkTime does nothing until fetchWorkTime has selected
    // both hours.
    box->setCurrentIndex(-1);
    return box;
}

} // namespace

SDSettingsMWC::SDSettingsMWC(SDSettings::Services services,
    std::function<void(bool needFullSync)> startSync, QWidget *parent)
    : BaseMWC(parent)
    , m_services(services)
    , m_startSync(std::move(startSync))
{
    setObjectName(QStringLiteral("SDSettingsMWC"));
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    // Closing does not delete the window through Qt; what happens to it after it closes is left to
    // SDMenuHelper::closeWindowController.
    setAttribute(Qt::WA_DeleteOnClose, false);
    // A reference to the runtime itself, not to the struct's member, so it stays valid after
    // services is moved into the model below.
    LocalizationRuntime &loc = *services.localization;
    setWindowTitle(loc.text(QStringLiteral("STR_SETTINGS")));
    setFixedSize(kWindowSize);
    // Escape closes the window as it closes the program's other secondary windows; an open
    // hour list takes it first and only closes itself.
    closeWithEscape();

    // The constructor copied services into m_services before this move; the window keeps that copy
    // for the user defaults and sync settings that the working day writes.
    m_model = new SDSettings(std::move(services), this);

    auto *page = new BaseMVC;
    page->setObjectName(QStringLiteral("SDSettingsMVC"));
    auto *column = new QVBoxLayout(page);
    column->setContentsMargins(24, 20, 24, 20);
    column->setSpacing(12);

    auto *form = new QFormLayout;
    form->setLabelAlignment(Qt::AlignRight | Qt::AlignVCenter);
    form->setHorizontalSpacing(12);
    form->setVerticalSpacing(10);
    m_language = new QComboBox(page);
    m_language->setObjectName(QStringLiteral("languageComboBox"));
    form->addRow(loc.text(QStringLiteral("STR_LANGUAGE_WORD")), m_language);
    m_alarm = new QComboBox(page);
    m_alarm->setObjectName(QStringLiteral("alarmComboBox"));
    form->addRow(loc.text(QStringLiteral("STR_ALARMS")), m_alarm);
    auto *hours = new QHBoxLayout;
    hours->setSpacing(8);
    m_startDay = hourComboBox(QStringLiteral("startDayHourComboBox"), page);
    m_endDay = hourComboBox(QStringLiteral("endDayHourComboBox"), page);
    hours->addWidget(m_startDay);
    hours->addWidget(new QLabel(QStringLiteral("–"), page));
    hours->addWidget(m_endDay);
    hours->addStretch(1);
    form->addRow(loc.text(QStringLiteral("STR_WORK_TIME")), hours);
    column->addLayout(form);
    column->addSpacing(6);

    // m_switchBoxes maps each switch to its box, for showModel and for switchBox().
    for (SDSettings::Switch which : SDSettings::allSwitches()) {
        auto *box = new QCheckBox(loc.text(QString::fromLatin1(switchTitleKey(which))), page);
        m_switchBoxes.insert(which, box);
        column->addWidget(box);
        // Only the user's clicks reach the model; filling the boxes changes nothing.
        connect(box, &QCheckBox::clicked, this,
                [this, which](bool checked) { m_model->setSwitchValue(which, checked); });
    }
    column->addStretch(1);

    // The combo index is the model's index, because showModel adds the items in the model's own
    // order.
    connect(m_language, &QComboBox::activated, this,
            [this](int index) { m_model->setSelectedLanguageIndex(index); });
    connect(m_alarm, &QComboBox::activated, this,
            [this](int index) { m_model->setSelectedAlarmTimeIndex(index); });
    // Both hour lists call the same method, which reads the two lists together.
    connect(m_startDay, &QComboBox::activated, this, &SDSettingsMWC::setWorkTime);
    connect(m_endDay, &QComboBox::activated, this, &SDSettingsMWC::setWorkTime);
    connect(m_model, &SDSettings::changed, this, &SDSettingsMWC::showModel);

    setRootViewController(page);
    // The hour lists were filled when they were made, so only their selection is loaded here.
    showModel();
    fetchWorkTime();
}

SDSettingsMWC::~SDSettingsMWC() = default;

void SDSettingsMWC::showModel()
{
    {
        // Each widget's signals are blocked while it is rebuilt, so clearing and refilling it
        // emits nothing to other listeners.
        const QSignalBlocker blocker(m_language);
        m_language->clear();
        for (const SettingsChoice &element : m_model->availableLanguages())
            m_language->addItem(element.title, element.uid);
        // value_or(-1) leaves the list empty-selected when the model has no selection; an unset
        // switch below shows as unchecked.
        m_language->setCurrentIndex(m_model->selectedLanguageIndex().value_or(-1));
    }
    {
        const QSignalBlocker blocker(m_alarm);
        m_alarm->clear();
        for (const SettingsChoice &element : m_model->availableAlarmTimes())
            m_alarm->addItem(element.title, element.uid);
        m_alarm->setCurrentIndex(m_model->selectedAlarmTimeIndex().value_or(-1));
    }
    for (auto it = m_switchBoxes.cbegin(); it != m_switchBoxes.cend(); ++it) {
        const QSignalBlocker blocker(it.value());
        it.value()->setChecked(m_model->switchValue(it.key()).value_or(false));
    }
}

void SDSettingsMWC::fetchWorkTime()
{
    const WorkTime time = m_services.settings->fetchWorkTime();
    // The hour is matched by its text, e.g. beginHour 9 gives "9" and index 9; an hour outside 0
    // to 23 is not found and clears the selection.
    m_startDay->setCurrentIndex(m_startDay->findText(QString::number(time.beginHour)));
    m_endDay->setCurrentIndex(m_endDay->findText(QString::number(time.endHour)));
}

void SDSettingsMWC::setWorkTime()
{
    // Nothing is stored while either list has no selection.
    if (m_startDay->currentIndex() < 0 || m_endDay->currentIndex() < 0)
        return;
    const int start = m_startDay->currentText().toInt();
    const int end = m_endDay->currentText().toInt();
    // E.g. start 20 and end 18: the end becomes "21" and nothing is stored now. With start 23
    // there is no hour "24", so the end list is left with no selection and nothing is stored until
    // both hours are chosen. setCurrentIndex does not emit activated, so this method is not
    // re-entered.
    if (start >= end) {
        // The end follows to the hour after the start; the pair is stored by the next call.
        m_endDay->setCurrentIndex(m_endDay->findText(QString::number(start + 1)));
        return;
    }
    // Compare the hours, not the texts: "09:00-20:00" and "9:00-20:00" are the same day, and
    // rewriting it would raise the synchronised setting's counter for nothing.
    const WorkTime stored = m_services.settings->fetchWorkTime();
    if (stored == WorkTime { start, 0, end, 0 })
        return;
    // E.g. 9 and 18 give "9:00-18:00".
    const QString text = QStringLiteral("%1:00-%2:00").arg(start).arg(end);
    m_services.settings->setValue(text, SETTINGS_KEY::cal_work_time);
    m_services.syncSettings->set_cal_work_time(text);
}

void SDSettingsMWC::closeEvent(QCloseEvent *event)
{
    VLOG_I(QStringLiteral("the preferences window closes"));
    // The working day is stored before the sync starts, so that sync carries it.
    setWorkTime();
    if (m_startSync)
        m_startSync(true);
    BaseMWC::closeEvent(event);
    SDMenuHelper::closeWindowController(this);
}

} // namespace velmora
