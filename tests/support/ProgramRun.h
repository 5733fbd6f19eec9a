#pragma once

#include "App/StartUp.h"
#include "Fixture/FixtureAccount.h"
#include "LocalServer/FakeSyncServer.h"
#include "Platform/Secrets/MemorySecretStore.h"
#include "support/RecordingAlertPresenter.h"
#include "support/TempDir.h"

#include <QDeadlineTimer>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <gtest/gtest.h>

#include <memory>
#include <optional>

class QWidget;

namespace velmora {
class AppDelegate;
class MainMWC;
class SystemAppEnvironment;
class TaskListMVC;
} // namespace velmora

namespace velmora::test {

// The program as its main runs it, for tests of what a person does in it: the application
// delegate over the system environment, with a data folder and settings of the test's own, the
// fake sync server keeping accounts and records, and the secrets in memory. Alerts go to the
// recording presenter unless a test sets another. GUI thread only.
class ProgramRun : public ::testing::Test
{
public:
    ProgramRun();
    ~ProgramRun() override;

    // An earlier run of the program left `login` signed in with the fixture account's data
    // (`seeded`); the server listens and knows the account, and the program's options point at
    // it. Where the environment sets `logVariable`, the program logs to the console as well.
    void signedInEarlier(const QString &login, const QString &password, const char *logVariable);

    // Ends a program the test left running and sets back what a run sets for the whole process.
    void TearDown() override;

    // The program's launch: the main window up, the launch's full sync done and the task cache
    // loaded, the window shown and active. The exit handler notes its code in `exitCode`.
    void launch();

    // What follows the event loop in the program: the delegate and its windows go, then
    // ProgramMain's teardown, within `given` or else what is left of the quit's bound.
    void end(std::optional<QDeadlineTimer> given = std::nullopt);

    MainMWC *mainWindow() const;
    TaskListMVC *taskList() const;

    // A value read through the program's own database queue.
    QVariant value(const QString &sql, const QVariantList &binds = {}) const;
    int count(const QString &sql, const QVariantList &binds = {}) const;
    // How many changes stored here the server has not been sent.
    int unsentNow() const;
    // Runs `sql` through the program's own database queue from a thread of its own, as another
    // program would change the file (a test inside a question must not enter the queue on the
    // GUI thread); whether it succeeded.
    static bool execAside(const QString &sql);

    // Types `text` into a field as the person does.
    static void type(QWidget *field, const QString &text);

    // The row (a project, a task) opened through the main window's routing.
    void openRow(const QString &uid);
    // The fixture's project list open with its new-task row, every write so far stored.
    void openTheProjectList();
    // Types a new task in the open list's new-task row and presses Return.
    void typeATask(const QString &name);
    // The list opened, then tasks typed and stored while the server cannot be reached: stored
    // here only. `uids`: theirs, in order.
    void storeTasksWhileTheServerIsAway(const QStringList &names, QStringList &uids);

    TempDir dir;
    FakeSyncServer server { FakeSyncServer::Mode::Stateful };
    MemorySecretStore secrets;
    StartUp::Options options;
    FixtureAccount::Seeded seeded;
    RecordingAlertPresenter alerts;
    std::unique_ptr<SystemAppEnvironment> environment;
    std::unique_ptr<AppDelegate> delegate;
    std::optional<int> exitCode;

protected:
    // Runs on the delegate just before it launches, for what a fixture sets on it.
    virtual void beforeTheLaunch(AppDelegate &) { }
};

} // namespace velmora::test
