#pragma once

#include <QApplication>

namespace velmora {

// The program's application object (the test programs use it too): it tells the database
// queue's GUI-thread guard which events are being delivered, so a screen's handler that waits
// on the database is found however it was reached (a click, a key, a timer, a queued answer).
class VelmoraApplication : public QApplication
{
    Q_OBJECT
public:
    VelmoraApplication(int &argc, char **argv);
    // Waits for the jobs of the program's pools (WorkerPools), as QCoreApplication waits for
    // Qt's global pool: a job ending later would hand its result to an application gone.
    ~VelmoraApplication() override;

    bool notify(QObject *receiver, QEvent *event) override;
};

} // namespace velmora
