/*
 * Tests SDSyncSettings, which keeps the user's shared settings in step with a server. Each setting
 * has a counter stored next to it in SDUserDefaults. A server value is taken only with a greater
 * counter, while a local change raises the counter and marks the settings for upload. The
 * fixture's start() copies a launch, so tests can check what lasts across a restart. Checks look
 * at the stored values, at the file on disk, at values() (the in-memory mirror), and at the
 * "settings" object that addXMLElementsJSON adds to an upload body.
 */
#include "Core/Settings/SDSyncSettings.h"
#include "Core/Settings/SDUserDefaults.h"
#include "Core/Settings/SettingsFile.h"
#include "Platform/Secrets/MemorySecretStore.h"
#include "support/TempDir.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <memory>
#include <vector>

using namespace velmora;
using K = SETTINGS_KEY;

namespace {

// A parse error fails the calling test and shows the text; the returned object is then empty.
QJsonObject json(const char *text)
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(QByteArray(text), &error);
    EXPECT_EQ(error.error, QJsonParseError::NoError) << text;
    return doc.object();
}

class SDSyncSettingsTest : public ::testing::Test
{
protected:
    // Each test starts as if just launched.
    SDSyncSettingsTest() { start(); }

    // A launch: the store opens its file, the defaults are written and the mirror loaded.
    void start()
    {
        // The sync object is built over *m_store, so it is dropped before that store is replaced.
        m_sync.reset();
        m_store = std::make_unique<SDUserDefaults>(m_dir.filePath(QStringLiteral("settings.dat")),
                                                   &m_secrets);
        m_sync = std::make_unique<SDSyncSettings>(*m_store);
        // Counts requests to start a sync and work-time changes, so tests can check when each is
        // raised.
        m_sync->setStartSyncHandler([this] { ++m_syncRequests; });
        m_sync->setWorkTimeChangedHandler([this] { ++m_workTimeChanges; });
        // Defaults are written only after the handlers are set.
        m_store->setUpDefaults();
    }

    // Reads the file directly, not through the store, so tests see what was really written.
    QVariantMap onDisk() const
    {
        const auto values = SettingsFile::read(m_dir.filePath(QStringLiteral("settings.dat")));
        EXPECT_TRUE(values);
        return values ? *values : QVariantMap{};
    }

    // The unrelated key "other" shows that adding the settings leaves the rest of the body alone.
    QJsonObject upload()
    {
        QJsonObject body;
        body.insert(QStringLiteral("other"), 1);
        m_sync->addXMLElementsJSON(body);
        return body;
    }

    test::TempDir m_dir;
    MemorySecretStore m_secrets;
    std::unique_ptr<SDUserDefaults> m_store;
    std::unique_ptr<SDSyncSettings> m_sync;
    int m_syncRequests = 0;
    int m_workTimeChanges = 0;
};

// Each row wipes the store, seeds before, reloads the mirror with setup() and applies a server
// object. Stored values are compared with their types, so an int stored as a double fails. An
// invalid expected value means the key must be absent.
TEST_F(SDSyncSettingsTest, ServerCopyWinsOnlyWithAGreaterCounter)
{
    struct Row
    {
        const char *name;
        SettingsDic before; // stored, then loaded into the mirror
        const char *server;
        SettingsDic expectedStored; // checked key by key; invalid means unset
        std::function<void(const SDSyncSettings::Values &)> expectMirror;
    };
    const std::vector<Row> rows{
        {"fresh install takes the server's switch",
         {},
         R"({"usn_nav_show_tags": 2, "nav_show_tags": 0})",
         {{K::showTagsInNavigator, false}, {K::usn_field_nav_show_tags, 2}},
         [](const auto &v) {
             EXPECT_FALSE(v.showTagsInNavigator);
             EXPECT_EQ(v.usn_field_nav_show_tags, 2);
         }},
        {"equal counter changes nothing",
         {{K::usn_field_nav_show_tags, 2}},
         R"({"usn_nav_show_tags": 2, "nav_show_tags": 0})",
         {{K::showTagsInNavigator, true}, {K::usn_field_nav_show_tags, 2}},
         [](const auto &v) { EXPECT_TRUE(v.showTagsInNavigator); }},
        {"smaller counter changes nothing",
         {{K::usn_field_nav_show_overdue, 9}},
         R"({"usn_nav_show_overdue": 3, "nav_show_overdue": 1})",
         {{K::showOverdueInNavigator, false}, {K::usn_field_nav_show_overdue, 9}},
         [](const auto &v) { EXPECT_FALSE(v.showOverdueInNavigator); }},
        {"value without a counter is ignored",
         {},
         R"({"nav_show_overdue": 1})",
         {{K::showOverdueInNavigator, false}, {K::usn_field_nav_show_overdue, QVariant()}},
         [](const auto &v) { EXPECT_FALSE(v.usn_field_nav_show_overdue); }},
        {"greater counter with the same value stores the counter only",
         {{K::usn_field_nav_show_emps, 1}},
         R"({"usn_nav_show_emps": 5, "nav_show_emps": 1})",
         {{K::showEmployeesInNavigator, true}, {K::usn_field_nav_show_emps, 5}},
         [](const auto &v) { EXPECT_EQ(v.usn_field_nav_show_emps, 5); }},
        {"add to begin 1 means new tasks on top",
         {{K::addingTasksToBottom, true}},
         R"({"usn_add_task_to_begin": 1, "add_task_to_begin": 1})",
         {{K::addingTasksToBottom, false}, {K::usn_field_add_task_to_begin, 1}},
         [](const auto &v) { EXPECT_FALSE(v.addingTasksToBottom); }},
        {"add to begin missing means new tasks at the bottom",
         {},
         R"({"usn_add_task_to_begin": 1})",
         {{K::addingTasksToBottom, true}, {K::usn_field_add_task_to_begin, 1}},
         [](const auto &v) { EXPECT_TRUE(v.addingTasksToBottom); }},
        {"only the integer 1 is true",
         {{K::showMarkersInNavigator, true}, {K::cal_show_week_number, true}},
         R"({"usn_nav_show_markers": 4, "nav_show_markers": true,
             "usn_cal_show_week_number": 4, "cal_show_week_number": "1"})",
         {{K::showMarkersInNavigator, false}, {K::cal_show_week_number, false}},
         [](const auto &v) {
             EXPECT_FALSE(v.showMarkersInNavigator);
             EXPECT_FALSE(v.cal_show_week_number);
         }},
        {"counters that are no 32-bit integer are skipped",
         {},
         R"({"usn_nav_show_tags": "5", "nav_show_tags": 0,
             "usn_nav_show_summary": 2.5, "nav_show_summary": 0,
             "usn_nav_show_emps": 2147483648, "nav_show_emps": 0,
             "usn_cal_number_of_first_week": null, "cal_number_of_first_week": 0})",
         {{K::showTagsInNavigator, true},
          {K::showTaskNumbersInNavigator, true},
          {K::showEmployeesInNavigator, true},
          {K::cal_number_of_first_week, true},
          {K::usn_field_nav_show_tags, QVariant()},
          {K::usn_field_nav_show_summary, QVariant()},
          {K::usn_field_nav_show_emps, QVariant()}},
         [](const auto &v) { EXPECT_FALSE(v.usn_field_nav_show_tags); }},
        {"negative counters compare as signed",
         {{K::usn_field_nav_show_tags, -4}},
         R"({"usn_nav_show_tags": -2, "nav_show_tags": 0})",
         {{K::showTagsInNavigator, false}, {K::usn_field_nav_show_tags, -2}},
         [](const auto &) {}},
        {"lead time of 30 minutes",
         {},
         R"({"usn_reminders_in_n_minutes": 1, "reminders_in_n_minutes": 30})",
         {{K::alarmsEnabled, 5}, {K::remindersN, 0}, {K::usn_field_reminders_in_n_minutes, 1}},
         [](const auto &v) { EXPECT_EQ(v.alarmsEnabled, 5); }},
        {"lead time at the task's time",
         {{K::alarmsEnabled, 7}, {K::remindersN, 45}},
         R"({"usn_reminders_in_n_minutes": 1, "reminders_in_n_minutes": 0})",
         {{K::alarmsEnabled, 1}, {K::remindersN, 45}},
         [](const auto &v) { EXPECT_EQ(v.alarmsEnabled, 1); }},
        {"lead time of 45 minutes",
         {},
         R"({"usn_reminders_in_n_minutes": 1, "reminders_in_n_minutes": 45})",
         {{K::alarmsEnabled, 7}, {K::remindersN, 45}},
         [](const auto &v) {
             EXPECT_EQ(v.alarmsEnabled, 7);
             EXPECT_EQ(v.remindersN, 45.0);
         }},
        {"negative lead time takes only the counter",
         {},
         R"({"usn_reminders_in_n_minutes": 6, "reminders_in_n_minutes": -5})",
         {{K::alarmsEnabled, 5}, {K::remindersN, 0}, {K::usn_field_reminders_in_n_minutes, 6}},
         [](const auto &v) { EXPECT_EQ(v.alarmsEnabled, 5); }},
        {"working day from the server",
         {{K::cal_work_time, QStringLiteral("9:00-20:00")}},
         R"({"usn_cal_work_time": 2, "cal_work_time": "08:00-17:00"})",
         {{K::cal_work_time, QStringLiteral("08:00-17:00")}, {K::usn_field_cal_work_time, 2}},
         [](const auto &v) { EXPECT_EQ(v.cal_work_time, QStringLiteral("08:00-17:00")); }},
        {"working day missing keeps the stored text",
         {{K::cal_work_time, QStringLiteral("9:00-20:00")}},
         R"({"usn_cal_work_time": 2})",
         {{K::cal_work_time, QStringLiteral("9:00-20:00")}, {K::usn_field_cal_work_time, 2}},
         [](const auto &v) { EXPECT_FALSE(v.cal_work_time); }},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        m_store->removeAllValues();
        m_store->setDic(row.before);
        m_sync->setup();
        m_sync->update(json(row.server));
        for (auto it = row.expectedStored.cbegin(); it != row.expectedStored.cend(); ++it) {
            SCOPED_TRACE(rawValue(it.key()).toStdString());
            const QVariant stored = m_store->value(it.key());
            EXPECT_EQ(stored, it.value());
            if (it.value().isValid()) {
                EXPECT_EQ(stored.typeId(), it.value().typeId());
            }
        }
        // Each row checks the parts of the mirror that its case touches.
        row.expectMirror(m_sync->values());
        // Applying server values must never mark the settings for upload.
        EXPECT_FALSE(m_sync->values().needUploadData) << "a server change is nothing to send";
    }
}

// An equal counter must not rewrite the file. The work-time pair, which has a greater counter, is
// taken out before comparing, so only it may differ.
TEST_F(SDSyncSettingsTest, EqualCounterWritesNothingToDisk)
{
    m_store->setValue(2, K::usn_field_nav_show_tags);
    m_sync->setup();
    const QVariantMap before = onDisk();
    m_sync->update(json(R"({"usn_nav_show_tags": 2, "nav_show_tags": 0,
                            "usn_cal_work_time": 1, "cal_work_time": "1:00-2:00"})"));
    QVariantMap after = onDisk();
    EXPECT_EQ(after.take(QStringLiteral("cal_work_time")), QVariant(QStringLiteral("1:00-2:00")));
    after.remove(QStringLiteral("usn_field_cal_work_time"));
    EXPECT_EQ(after, before);
}

TEST_F(SDSyncSettingsTest, UploadCarriesOnlyKnownCountersAsTexts)
{
    EXPECT_FALSE(upload().contains(QStringLiteral("settings"))) << "nothing pending";

    // The work-time change raises its own counter, yet the expected upload leaves it out.
    m_sync->set_showTagsInNavigator(false);
    m_sync->set_addingTasksToBottom(true);
    m_sync->set_cal_work_time(QStringLiteral("8:00-18:00"));
    const QJsonObject body = upload();
    EXPECT_EQ(body.value(QStringLiteral("other")), QJsonValue(1));
    const QJsonObject settings = body.value(QStringLiteral("settings")).toObject();
    // Values and counters all go as strings. addingTasksToBottom true goes as add_task_to_begin
    // "0".
    const QJsonObject expected = json(R"({
        "nav_show_tags": "0", "usn_nav_show_tags": "1",
        "add_task_to_begin": "0", "usn_add_task_to_begin": "1"})");
    EXPECT_EQ(settings, expected);
    EXPECT_TRUE(m_sync->values().needUploadData) << "building the upload keeps the mark";
}

TEST_F(SDSyncSettingsTest, UploadOfTheLeadTime)
{
    // alarmsEnabled picks the minutes to send. Row 7 uses remindersN cut to a whole number (45.9
    // gives 45). Values 8 and -1 have no mapping and leave the whole settings object empty.
    struct Row
    {
        int alarmsEnabled;
        double remindersN;
        const char *minutes; // null: left out
    };
    const std::vector<Row> rows{
        {0, 0, "0"},  {1, 0, "0"},   {2, 0, "5"},       {3, 0, "10"},  {4, 0, "15"},
        {5, 0, "30"}, {6, 0, "60"}, {7, 45.9, "45"}, {8, 0, nullptr}, {-1, 0, nullptr},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.alarmsEnabled);
        m_store->setDic({{K::alarmsEnabled, row.alarmsEnabled},
                         {K::remindersN, row.remindersN},
                         {K::usn_field_reminders_in_n_minutes, 3},
                         {K::needUploadSyncSettings, true}});
        m_sync->setup();
        const QJsonObject settings = upload().value(QStringLiteral("settings")).toObject();
        if (!row.minutes) {
            EXPECT_TRUE(settings.isEmpty());
            continue;
        }
        EXPECT_EQ(settings.value(QStringLiteral("reminders_in_n_minutes")),
                  QJsonValue(QString::fromLatin1(row.minutes)));
        EXPECT_EQ(settings.value(QStringLiteral("usn_reminders_in_n_minutes")),
                  QJsonValue(QStringLiteral("3")));
    }
}

// The six fixed lead times map both ways. Any other non-negative minutes map to 7, the custom
// value kept in remindersN. Negative minutes, alarms 8, and a remindersN too large for an int have
// no mapping.
TEST_F(SDSyncSettingsTest, LeadTimeMapping)
{
    const std::vector<std::pair<int, int>> table{{0, 1}, {5, 2}, {10, 3}, {15, 4}, {30, 5}, {60, 6}};
    for (const auto &[minutes, alarms] : table) {
        SCOPED_TRACE(minutes);
        EXPECT_EQ(SDSyncSettings::alarmsForMinutes(minutes), alarms);
        EXPECT_EQ(SDSyncSettings::minutesForAlarms(alarms, 0), minutes);
    }
    EXPECT_EQ(SDSyncSettings::alarmsForMinutes(45), 7);
    EXPECT_EQ(SDSyncSettings::alarmsForMinutes(1), 7);
    EXPECT_FALSE(SDSyncSettings::alarmsForMinutes(-1));
    EXPECT_EQ(SDSyncSettings::minutesForAlarms(0, 99), 0);
    EXPECT_EQ(SDSyncSettings::minutesForAlarms(7, 45.9), 45);
    EXPECT_FALSE(SDSyncSettings::minutesForAlarms(8, 0));
    EXPECT_FALSE(SDSyncSettings::minutesForAlarms(7, 1e20));
}

// Setting the value already held does nothing. Each real change raises the counter by one. The
// counter stops at the 32-bit maximum.
TEST_F(SDSyncSettingsTest, LocalChangeRaisesItsCounterOnce)
{
    m_sync->set_showTagsInNavigator(true);
    EXPECT_FALSE(m_sync->values().usn_field_nav_show_tags) << "same value: nothing happens";
    EXPECT_FALSE(m_sync->values().needUploadData);

    m_sync->set_showTagsInNavigator(false);
    EXPECT_EQ(m_sync->values().usn_field_nav_show_tags, 1);
    m_sync->set_showTagsInNavigator(true);
    EXPECT_EQ(m_sync->values().usn_field_nav_show_tags, 2);
    EXPECT_TRUE(m_sync->values().needUploadData);

    // 5 is the value already held, so only the change to 3 raises the counter.
    m_sync->set_alarmsEnabled(5);
    EXPECT_FALSE(m_sync->values().usn_field_reminders_in_n_minutes);
    m_sync->set_alarmsEnabled(3);
    EXPECT_EQ(m_sync->values().usn_field_reminders_in_n_minutes, 1);

    EXPECT_EQ(m_workTimeChanges, 0);
    m_sync->set_cal_work_time(QStringLiteral("9:00-20:00"));
    // The first call fires the handler even though no working day was set before.
    EXPECT_EQ(m_workTimeChanges, 1) << "an absent working day never equals";
    m_sync->set_cal_work_time(QStringLiteral("9:00-20:00"));
    EXPECT_EQ(m_workTimeChanges, 1);
    EXPECT_EQ(m_sync->values().usn_field_cal_work_time, 1);

    m_store->setValue(std::numeric_limits<qint32>::max(), K::usn_field_nav_show_emps);
    m_sync->setup();
    m_sync->set_showEmployeesInNavigator(false);
    EXPECT_EQ(m_sync->values().usn_field_nav_show_emps, std::numeric_limits<qint32>::max())
        << "the counter stays at the top instead of turning negative";
}

// Values, counters and the upload mark are all reloaded by start(). Because the mark is still set,
// startSyncIfNeed() asks for a sync.
TEST_F(SDSyncSettingsTest, LocalChangeSurvivesARestart)
{
    m_sync->set_showMarkersInNavigator(false);
    m_sync->set_alarmsEnabled(6);
    start();
    const auto v = m_sync->values();
    EXPECT_FALSE(v.showMarkersInNavigator);
    EXPECT_EQ(v.usn_field_nav_show_markers, 1);
    EXPECT_EQ(v.alarmsEnabled, 6);
    EXPECT_EQ(v.usn_field_reminders_in_n_minutes, 1);
    EXPECT_TRUE(v.needUploadData);
    const QJsonObject settings = upload().value(QStringLiteral("settings")).toObject();
    EXPECT_EQ(settings.value(QStringLiteral("nav_show_markers")), QJsonValue(QStringLiteral("0")));
    EXPECT_EQ(settings.value(QStringLiteral("usn_nav_show_markers")),
              QJsonValue(QStringLiteral("1")));
    EXPECT_EQ(settings.value(QStringLiteral("reminders_in_n_minutes")),
              QJsonValue(QStringLiteral("60")));

    m_sync->startSyncIfNeed();
    EXPECT_EQ(m_syncRequests, 1);
}

// The upload mark outlives removeAllValues(), but the counter is gone. With no counter left, the
// settings object is present but empty, unlike the case where nothing was pending and the key is
// missing.
TEST_F(SDSyncSettingsTest, PendingMarkSurvivesAWipeWithinTheRun)
{
    m_sync->set_showTagsInNavigator(false);
    m_store->removeAllValues();
    const auto v = m_sync->values();
    EXPECT_TRUE(v.needUploadData);
    EXPECT_TRUE(v.showTagsInNavigator) << "the wipe reloads the defaults";
    EXPECT_FALSE(v.usn_field_nav_show_tags);
    EXPECT_EQ(upload().value(QStringLiteral("settings")), QJsonValue(QJsonObject()));
}

// setUpFirstSettigs() writes 23 values on disk, each counter as qint32 3. It sets the upload mark,
// asks for one sync, and stores a working day that fetchWorkTime() reads back as 9:00 to 20:00.
TEST_F(SDSyncSettingsTest, FirstRunValues)
{
    m_sync->setUpFirstSettigs();
    const QVariant three = qint32(3);
    const SettingsDic expected{
        {K::addingTasksToBottom, false},
        {K::usn_field_add_task_to_begin, three},
        {K::cal_number_of_first_week, true},
        {K::usn_field_cal_number_of_first_week, three},
        {K::cal_show_week_number, true},
        {K::usn_field_cal_show_week_number, three},
        {K::cal_work_time, QStringLiteral("09:00-20:00")},
        {K::usn_field_cal_work_time, three},
        {K::showTagsInNavigator, true},
        {K::usn_field_nav_show_tags, three},
        {K::showOverdueInNavigator, false},
        {K::usn_field_nav_show_overdue, three},
        {K::showTaskNumbersInNavigator, true},
        {K::usn_field_nav_show_summary, three},
        {K::showEmployeesInNavigator, true},
        {K::usn_field_nav_show_emps, three},
        {K::showMarkersInNavigator, true},
        {K::usn_field_nav_show_markers, three},
        {K::remindersN, 0},
        {K::alarmsEnabled, 1},
        {K::usn_field_reminders_in_n_minutes, three},
        {K::enableTiming, false},
        {K::usn_field_stopwatch, three},
    };
    // Guards the table itself, so a removed or duplicated key cannot pass unnoticed.
    ASSERT_EQ(expected.size(), 23);
    const QVariantMap stored = onDisk();
    for (auto it = expected.cbegin(); it != expected.cend(); ++it) {
        SCOPED_TRACE(rawValue(it.key()).toStdString());
        const QVariant value = stored.value(rawValue(it.key()));
        EXPECT_EQ(value.typeId(), it.value().typeId());
        EXPECT_EQ(value, it.value());
    }
    const auto v = m_sync->values();
    EXPECT_TRUE(v.needUploadData);
    EXPECT_EQ(v.alarmsEnabled, 1);
    EXPECT_EQ(v.usn_field_stopwatch, 3);
    EXPECT_EQ(v.cal_work_time, QStringLiteral("09:00-20:00"));
    EXPECT_EQ(m_syncRequests, 1);
    EXPECT_EQ(m_store->fetchWorkTime(), (WorkTime{9, 0, 20, 0}));

    const QJsonObject settings = upload().value(QStringLiteral("settings")).toObject();
    // The stopwatch pair and the working day are written on disk but stay out of the upload.
    EXPECT_EQ(settings.size(), 18) << "eight switches and the lead time, each with its counter";
    EXPECT_FALSE(settings.contains(QStringLiteral("cal_work_time")));
    EXPECT_EQ(settings.value(QStringLiteral("add_task_to_begin")), QJsonValue(QStringLiteral("1")));
}

} // namespace
