#pragma once

#include "ViewControllers/Base/BaseMWC.h"
#include "ViewControllers/Settings/SDSettings.h"

#include <QMap>

class QCheckBox;
class QComboBox;

namespace velmora {

// The preferences window: language, reminder lead time, the display switches (all through the
// preferences model) and the working day's first and last hour, which this window stores
// itself. Closing it stores the working day and asks for a full sync, so changed synchronised
// settings reach the server.
//
// Thread: GUI thread.
class SDSettingsMWC : public BaseMWC
{
    Q_OBJECT

public:
    static constexpr QSize kWindowSize { 460, 430 };

    SDSettingsMWC(SDSettings::Services services, std::function<void(bool needFullSync)> startSync,
        QWidget *parent = nullptr);
    ~SDSettingsMWC() override;

    SDSettings &model() { return *m_model; }
    QComboBox *languageComboBox() const { return m_language; }
    QComboBox *alarmComboBox() const { return m_alarm; }
    QComboBox *startDayHourComboBox() const { return m_startDay; }
    QComboBox *endDayHourComboBox() const { return m_endDay; }
    QCheckBox *switchBox(SDSettings::Switch which) const { return m_switchBoxes.value(which); }

    void fetchWorkTime();
    void setWorkTime();

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void showModel();

    SDSettings::Services m_services;
    std::function<void(bool)> m_startSync;
    SDSettings *m_model = nullptr;
    QComboBox *m_language = nullptr;
    QComboBox *m_alarm = nullptr;
    QComboBox *m_startDay = nullptr;
    QComboBox *m_endDay = nullptr;
    QMap<SDSettings::Switch, QCheckBox *> m_switchBoxes;
};

} // namespace velmora
