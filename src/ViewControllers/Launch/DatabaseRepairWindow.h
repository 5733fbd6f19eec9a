#pragma once

#include <QWidget>

class QLabel;
class QProgressBar;

namespace velmora {

// The small window a launch shows while it repairs a damaged local database (the file set
// aside, the changes not yet sent read out of it, a new database built): the salvage of a large
// account takes tens of seconds before any other window can show, and without it the person
// sees no program and starts it again. It says what is being done, with a busy indicator; it
// has nothing to click, and the launch closes it when the repair ends.
//
// Thread: GUI thread.
class DatabaseRepairWindow : public QWidget
{
    Q_OBJECT

public:
    explicit DatabaseRepairWindow(QWidget *parent = nullptr);

    // What the window says: its heading and the line below it.
    QString heading() const;
    QString detail() const;
    // True while the indicator turns (the repair's length is not known in advance).
    bool isBusy() const;

    QSize sizeHint() const override;

private:
    QLabel *m_heading = nullptr;
    QLabel *m_detail = nullptr;
    QProgressBar *m_busy = nullptr;
};

} // namespace velmora
