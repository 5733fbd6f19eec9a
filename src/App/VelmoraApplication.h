#pragma once

#include <QApplication>

#include <functional>

namespace velmora {

// The program's application object (the test programs use it too): it tells the GUI-thread
// guard which events are being delivered, so a screen's handler that waits on the database, on
// another thread or in a nested event loop is found however it was reached (a click, a key, a
// timer, a queued answer); and it hands a quit that the platform asks for (the desktop session
// ending, QCoreApplication::quit()) to the program's own graceful quit.
class VelmoraApplication : public QApplication
{
    Q_OBJECT
public:
    VelmoraApplication(int &argc, char **argv);
    // Waits for the jobs of the program's pools (WorkerPools), as QCoreApplication waits for
    // Qt's global pool: a job ending later would hand its result to an application gone.
    ~VelmoraApplication() override;

    bool notify(QObject *receiver, QEvent *event) override;

    // What a quit event does; empty: the event loop ends at once, as Qt's default does.
    void setQuitHandler(std::function<void()> handler);

protected:
    bool event(QEvent *event) override;

private:
    std::function<void()> m_quitHandler;
};

} // namespace velmora
