/*
 * Drives the preferences window through its real widgets and checks what it writes to settings,
 * sync values and notifications. Each window is built with services that point at fixture members.
 * Observers count posts of two notification names, and callbacks record reminder rebuilds and sync
 * requests. Most tests are table driven: each row resets the state it checks, makes a fresh
 * window, acts on one control, calls settle so queued posts and events land, then compares.
 */
#include "Core/Localization/LocalizationRuntime.h"
#include "Core/Localization/SDLocalization.h"
#include "Core/Notifications/Notification.h"
#include "Core/Notifications/NotificationCenter.h"
#include "Core/Notifications/NotificationName.h"
#include "Core/Settings/SDSyncSettings.h"
#include "Core/Settings/SDUserDefaults.h"
#include "Core/TaskCache/SDChangingList.h"
#include "Core/Utils/Clock.h"
#include "ViewControllers/Settings/SDSettingsMWC.h"
#include "support/EventLoop.h"
#include "support/RecordingAlertPresenter.h"
#include "support/RecordingRelauncher.h"
#include "support/ScreenshotHarness.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QTest>

#include <gtest/gtest.h>

#include <atomic>

using namespace velmora;

namespace {

// The preferences window over in-memory settings, its own notification centre and language
// runtime, a recording relauncher and alert presenter; counts the refresh posts.
class PreferencesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Shared for the length of the test, and cleared in TearDown before the member is
        // destroyed.
        SDUserDefaults::setShared(&settings);
        settings.setUpDefaults();
        localization.setCurrentLocale(QStringLiteral("en"));
        // Both lambdas capture this. Their tokens are kept so TearDown can remove the observers
        // again.
        navigatorToken = center.addObserver(QString(NotificationName::updateSectionsInNavigator),
            [this](const Notification &) { ++navigatorPosts; });
        taskListToken = center.addObserver(QString(NotificationName::updateTaskListRequest),
            [this](const Notification &) { ++taskListPosts; });
    }

    void TearDown() override
    {
        // Posts still pending from the last window are waited out before the observers are
        // removed.
        SDChangingList::waitForNavigatorPosts();
        center.removeObserver(navigatorToken);
        center.removeObserver(taskListToken);
        SDUserDefaults::setShared(nullptr);
    }

    // Every service pointer refers to a fixture member, so a window must not outlive the fixture.
    // The last argument records each sync request with its full flag.
    std::unique_ptr<SDSettingsMWC> makeWindow()
    {
        SDSettings::Services services;
        services.settings = &settings;
        services.syncSettings = &sync;
        services.center = &center;
        services.localization = &localization;
        services.relauncher = &relauncher;
        services.rebuildReminders = [this] { ++reminderRebuilds; };
        return std::make_unique<SDSettingsMWC>(std::move(services),
            [this](bool full) { syncRequests.push_back(full); });
    }

    // Reads every known key, so comparing two snapshots catches a write to any setting, including
    // one that stores an invalid value.
    QVariantMap snapshot() const
    {
        QVariantMap values;
        for (SETTINGS_KEY key : settingsKeyAllValues())
            values.insert(rawValue(key), settings.value(key));
        return values;
    }

    // Navigator posts are waited for first and the event queue is drained after, so the counters
    // and widgets show what the last action queued.
    void settle()
    {
        SDChangingList::waitForNavigatorPosts();
        test::drainEvents();
    }

    // setCurrentIndex does not emit activated, the signal for a user's choice, so it is emitted by
    // hand. A text that is not in the list gives index -1.
    static void choose(QComboBox *box, const QString &text)
    {
        const int index = box->findText(text);
        box->setCurrentIndex(index);
        Q_EMIT box->activated(index);
    }

    // In-memory settings on the system clock. This member is declared first, so the sync settings
    // and the language runtime built from it see a constructed object.
    SDUserDefaults settings { QString(), nullptr, Clock::system() };
    SDSyncSettings sync { settings };
    NotificationCenter center;
    // The getter and setter route the current locale through the Locale setting. A nullopt code
    // stores an invalid QVariant.
    LocalizationRuntime localization { SDLocalization::shared().resourcesRoot(),
        [this] { return settings.value(SETTINGS_KEY::Locale); },
        [this](const std::optional<QString> &code) {
            settings.setValue(code ? QVariant(*code) : QVariant(), SETTINGS_KEY::Locale);
        },
        { QStringLiteral("en") } };
    test::RecordingRelauncher relauncher;
    test::RecordingAlertPresenter alerts;
    NotificationCenter::Token navigatorToken {};
    NotificationCenter::Token taskListToken {};
    std::atomic<int> navigatorPosts { 0 };
    std::atomic<int> taskListPosts { 0 };
    int reminderRebuilds = 0;
    std::vector<bool> syncRequests;
};

TEST_F(PreferencesTest, OpeningShowsTheSettingsAndChangesNothing)
{
    struct Row
    {
        const char *name;
        QVariant alarms;
        int alarmRows;
        int selectedAlarm;
    };
    // A lead of 5 selects row 5 and 0 selects row 0. A lead of 7 fills the list but selects
    // nothing. A non-number or 9 leaves the list empty.
    const Row rows[] = {
        { "launch default 5", 5, 7, 5 },
        { "disabled", 0, 7, 0 },
        { "server minutes (7): listed, none selected", 7, 7, -1 },
        { "not a number: no list", QStringLiteral("five"), 0, -1 },
        { "out of range: no list", 9, 0, -1 },
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        settings.setValue(row.alarms, SETTINGS_KEY::alarmsEnabled);
        settings.setValue(QStringLiteral("09:00-20:00"), SETTINGS_KEY::cal_work_time);
        // The snapshot and the upload flag are taken before the window exists, so anything written
        // while building or rendering shows up in the comparisons below.
        const QVariantMap before = snapshot();
        const bool uploadBefore = sync.values().needUploadData;
        // Reset for each row, since an earlier row's window may have posted.
        navigatorPosts = 0;
        taskListPosts = 0;
        auto window = makeWindow();
        test::renderWidget(*window, SDSettingsMWC::kWindowSize);
        settle();
        EXPECT_EQ(window->alarmComboBox()->count(), row.alarmRows);
        EXPECT_EQ(window->alarmComboBox()->currentIndex(), row.selectedAlarm);
        EXPECT_EQ(window->languageComboBox()->currentData().toString(), QStringLiteral("en"));
        // The stored "09:00-20:00" shows as 9 and 20: the hour lists show neither leading zeros
        // nor minutes.
        EXPECT_EQ(window->startDayHourComboBox()->currentText(), QStringLiteral("9"));
        EXPECT_EQ(window->endDayHourComboBox()->currentText(), QStringLiteral("20"));
        EXPECT_TRUE(window->switchBox(SDSettings::Switch::showTagsInNavigator)->isChecked());
        EXPECT_FALSE(window->switchBox(SDSettings::Switch::showOverdueInNavigator)->isChecked());
        EXPECT_EQ(snapshot(), before);
        EXPECT_EQ(sync.values().needUploadData, uploadBefore);
        EXPECT_EQ(navigatorPosts, 0);
        EXPECT_EQ(taskListPosts, 0);
        EXPECT_TRUE(alerts.requests.isEmpty());
        EXPECT_EQ(reminderRebuilds, 0);
    }
}

TEST_F(PreferencesTest, EachSwitchStoresSyncsAndRefreshesItsViews)
{
    struct Row
    {
        SDSettings::Switch which;
        const char *name;
        bool synced;
        bool taskList;
    };
    // Every switch posts the navigator refresh once. taskList marks the switches that also post a
    // task list refresh. Only timing leaves the upload generation unchanged.
    const Row rows[] = {
        { SDSettings::Switch::showTagsInNavigator, "tags: the navigator only", true, false },
        { SDSettings::Switch::showMarkersInNavigator, "markers", true, false },
        { SDSettings::Switch::showOverdueInNavigator, "overdue: list and navigator", true, true },
        { SDSettings::Switch::showTaskNumbersInNavigator, "task counts", true, false },
        { SDSettings::Switch::addingTasksToBottom, "adding to the bottom", true, true },
        { SDSettings::Switch::enableTiming, "timing stays local", false, true },
        { SDSettings::Switch::showEmployeesInNavigator, "staff", true, false },
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const SETTINGS_KEY key = SDSettings::keyOf(row.which);
        const bool was = settings.boolValue(key);
        // Marking the current generation uploaded gives a clean baseline, so any later change of
        // generation comes from the click.
        sync.markUploaded(sync.uploadGeneration());
        const quint64 generation = sync.uploadGeneration();
        auto window = makeWindow();
        test::renderWidget(*window, SDSettingsMWC::kWindowSize);
        settle();
        // Reset after settle, so posts caused by opening the window do not count toward the click.
        navigatorPosts = 0;
        taskListPosts = 0;
        QCheckBox *box = window->switchBox(row.which);
        // A real mouse click near the left edge at half height, as a user would hit the box.
        QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(8, box->height() / 2));
        settle();
        EXPECT_EQ(settings.boolValue(key), !was);
        EXPECT_EQ(sync.uploadGeneration() != generation, row.synced);
        EXPECT_EQ(navigatorPosts, 1);
        EXPECT_EQ(taskListPosts, row.taskList ? 1 : 0);
    }
}

TEST_F(PreferencesTest, ASwitchMissingFromTheStoreIsOnlyKeptInMemoryAtFirst)
{
    // An invalid QVariant leaves the key with no stored value.
    settings.setValue(QVariant(), SETTINGS_KEY::showTagsInNavigator);
    auto window = makeWindow();
    QCheckBox *box = window->switchBox(SDSettings::Switch::showTagsInNavigator);
    // The first flip stays in memory: the store still has no value and nothing is posted.
    box->click();
    settle();
    EXPECT_FALSE(settings.value(SETTINGS_KEY::showTagsInNavigator).isValid());
    EXPECT_EQ(navigatorPosts, 0);
    // Two flips bring the box back to its opening state, so the false that is written is that
    // state. This time it is posted once.
    box->click();
    settle();
    EXPECT_EQ(settings.value(SETTINGS_KEY::showTagsInNavigator), QVariant(false));
    EXPECT_EQ(navigatorPosts, 1);
}

TEST_F(PreferencesTest, ReminderLeadTime)
{
    auto window = makeWindow();
    // Row 0 is the disabled entry. Choosing it stores 0 locally and in the sync values, and
    // rebuilds reminders once.
    choose(window->alarmComboBox(), window->alarmComboBox()->itemText(0));
    EXPECT_EQ(settings.value(SETTINGS_KEY::alarmsEnabled).toInt(), 0);
    EXPECT_EQ(sync.values().alarmsEnabled, 0);
    EXPECT_EQ(reminderRebuilds, 1);
    EXPECT_EQ(window->alarmComboBox()->itemText(3), QStringLiteral("10 min before the start"));
}

TEST_F(PreferencesTest, WorkingDayComparesHoursAndIsStoredOnClose)
{
    struct Choice
    {
        bool start;
        const char *hour;
    };
    struct Row
    {
        const char *name;
        const char *stored;
        std::vector<Choice> choices;
        const char *endShown; // after the choices
        const char *storedAfterClose;
        bool counterRaised;
    };
    // Worked rows: "9" against "09:00" is the same pair, so nothing is written. Start 10 then end
    // 8 pushes the end to 11 and stores "10:00-11:00". Start 23 leaves the end list empty and
    // stores nothing. The stored 08:30 loses its minutes on the next save, giving "8:00-19:00".
    const Row rows[] = {
        { "opening and closing keeps the first-run text", "09:00-20:00", {}, "20", "09:00-20:00", false },
        { "the same pair in another form stores nothing", "09:00-20:00", { { true, "9" } }, "20", "09:00-20:00", false },
        { "10 then 8 moves the end to 11", "9:00-20:00", { { true, "10" }, { false, "8" } }, "11", "10:00-11:00", true },
        { "a start at the last hour leaves no end", "9:00-20:00", { { true, "23" } }, "", "9:00-20:00", false },
        { "stored minutes go with the next save", "08:30-18:00", { { false, "19" } }, "19", "8:00-19:00", true },
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        settings.setValue(QString::fromLatin1(row.stored), SETTINGS_KEY::cal_work_time);
        // Setup runs after the row's text is stored and the usn baseline is read after it, so each
        // row compares against its own starting counter.
        sync.setup();
        const std::optional<qint32> usn = sync.values().usn_field_cal_work_time;
        syncRequests.clear();
        auto window = makeWindow();
        for (const Choice &choice : row.choices)
            choose(choice.start ? window->startDayHourComboBox() : window->endDayHourComboBox(),
                   QString::fromLatin1(choice.hour));
        EXPECT_EQ(window->endDayHourComboBox()->currentText(), QString::fromLatin1(row.endShown));
        // Each close asks for exactly one full sync (true), even in rows that store nothing.
        window->close();
        EXPECT_EQ(settings.value(SETTINGS_KEY::cal_work_time).toString(),
                  QString::fromLatin1(row.storedAfterClose));
        EXPECT_EQ(sync.values().usn_field_cal_work_time != usn, row.counterRaised);
        EXPECT_EQ(syncRequests, std::vector<bool> { true });
    }
}

// Escape closes the window like its close button: the working day is stored and the full sync
// of a closing runs; while an hour list is open, Escape only closes the list.
TEST_F(PreferencesTest, EscapeClosesTheWindow)
{
    settings.setValue(QStringLiteral("9:00-20:00"), SETTINGS_KEY::cal_work_time);
    auto window = makeWindow();
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    choose(window->startDayHourComboBox(), QStringLiteral("10"));

    window->startDayHourComboBox()->showPopup();
    // Polled because the popup appears through the event loop, not at once.
    ASSERT_TRUE(test::waitUntil([&] { return QApplication::activePopupWidget() != nullptr; }));
    QTest::keyClick(QApplication::activePopupWidget(), Qt::Key_Escape);
    test::drainEvents();
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(syncRequests.empty());

    // The popup must be gone before refocusing, or the next Escape could reach it instead of the
    // combo box.
    ASSERT_TRUE(test::waitUntil([] { return QApplication::activePopupWidget() == nullptr; }));
    // The offscreen platform does not give the window back its keyboard by itself.
    window->activateWindow();
    ASSERT_TRUE(test::waitUntil(
        [&] { return QGuiApplication::focusWindow() == window->windowHandle(); }));
    window->startDayHourComboBox()->setFocus();
    // With no list open, Escape on the combo box closes the window. The start of 10 chosen earlier
    // is then stored as "10:00-20:00".
    QTest::keyClick(window->startDayHourComboBox(), Qt::Key_Escape);
    test::drainEvents();
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(settings.value(SETTINGS_KEY::cal_work_time).toString(), QStringLiteral("10:00-20:00"));
    EXPECT_EQ(syncRequests, std::vector<bool> { true });
}

TEST_F(PreferencesTest, ChangingTheLanguageAsksThenRelaunches)
{
    struct Row
    {
        const char *name;
        const char *chosen;
        int answer;
        bool startFails;
        const char *locale;
        int starts;
        int ends;
        int questions;
    };
    // answer is the index of the alert button pressed: 0 accepts and 1 declines. A failed start
    // leaves ends at 0, so the running program is not ended.
    const Row rows[] = {
        { "the current language does nothing", "en", 0, false, "en", 0, 0, 0 },
        { "no keeps the language", "ru", 1, false, "en", 0, 0, 1 },
        { "yes stores it and relaunches", "ru", 0, false, "ru", 1, 1, 1 },
        { "a failed relaunch keeps the program running", "ru", 0, true, "ru", 1, 0, 1 },
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // Every row starts from English, since an earlier row may have stored the other language.
        localization.setCurrentLocale(QStringLiteral("en"));
        // Assigning a default object clears the relauncher's counts from the previous row.
        relauncher = {};
        relauncher.startFails = row.startFails;
        alerts.requests.clear();
        alerts.answers = { row.answer };
        auto window = makeWindow();
        QComboBox *box = window->languageComboBox();
        const int en = box->findData(QStringLiteral("en"));
        const int index = box->findData(QString::fromLatin1(row.chosen));
        ASSERT_GE(index, 0);
        box->setCurrentIndex(index);
        Q_EMIT box->activated(index);
        EXPECT_EQ(settings.value(SETTINGS_KEY::Locale).toString(), QString::fromLatin1(row.locale));
        EXPECT_EQ(relauncher.starts, row.starts);
        EXPECT_EQ(relauncher.ends, row.ends);
        int questions = 0;
        for (const auto &request : alerts.requests)
            questions += request.buttons.size() == 2 ? 1 : 0;
        EXPECT_EQ(questions, row.questions);
        if (row.startFails) {
            // Told in the language just chosen, from its table like every other text.
            ASSERT_FALSE(alerts.requests.isEmpty());
            EXPECT_EQ(alerts.requests.back().messageText,
                QStringLiteral("Velmora не удалось перезапуститься. Запустите программу снова, "
                               "чтобы включить новый язык."));
        }
        if (row.answer == 1) {
            // The pop-up goes back to the language in use a second later.
            EXPECT_TRUE(test::waitUntil([&] { return box->currentIndex() == en; }));
        }
    }
    // Restored so later tests start in English.
    localization.setCurrentLocale(QStringLiteral("en"));
}

TEST_F(PreferencesTest, Pictures)
{
    // The harness calls this factory to build the window it captures. Unlike makeWindow, the
    // factory passes no sync callback and no reminder rebuild.
    const test::Screenshots shots = test::writeScreenshots(QStringLiteral("settings"),
        QStringLiteral("preferences"), QStringLiteral("open"), SDSettingsMWC::kWindowSize, [this] {
            // The window's texts come from the shared language, as the harness switches it; the
            // language list selects the one whose texts are loaded.
            const QString language = SDLocalization::shared().text(QStringLiteral("STR_LANGUAGE"));
            settings.setValue(language, SETTINGS_KEY::Locale);
            localization.setCurrentLocale(language);
            SDSettings::Services services;
            services.settings = &settings;
            services.syncSettings = &sync;
            services.center = &center;
            services.localization = &localization;
            services.relauncher = &relauncher;
            return std::make_unique<SDSettingsMWC>(std::move(services), nullptr);
        });
    ASSERT_FALSE(shots.en.isNull());
    localization.setCurrentLocale(QStringLiteral("en"));
    auto window = makeWindow();
    test::renderWidget(*window, SDSettingsMWC::kWindowSize);
    // Every control fits inside the window, none over another.
    QList<QWidget *> controls { window->languageComboBox(), window->alarmComboBox(),
        window->startDayHourComboBox(), window->endDayHourComboBox() };
    for (SDSettings::Switch which : SDSettings::allSwitches())
        controls << window->switchBox(which);
    // Each pair is checked once (j > i). Rectangles are mapped into window coordinates, so
    // controls inside nested layouts compare correctly.
    for (int i = 0; i < controls.size(); ++i) {
        const QRect a(controls.at(i)->mapTo(window.get(), QPoint(0, 0)), controls.at(i)->size());
        EXPECT_TRUE(window->rect().contains(a)) << i;
        for (int j = i + 1; j < controls.size(); ++j) {
            const QRect b(controls.at(j)->mapTo(window.get(), QPoint(0, 0)), controls.at(j)->size());
            EXPECT_FALSE(a.intersects(b)) << i << " " << j;
        }
    }
    // A pixel near the left edge, 400 down, must show the plain window background.
    EXPECT_EQ(test::pixelAt(shots.en, QPoint(5, 400)).rgb(), BaseMWC::windowColor().rgb());
}

} // namespace
