#pragma once

#include "ViewControllers/Main/MainMVC.h"
#include "ViewControllers/Main/MainRouting.h"

#include <QSet>
#include <QStringList>

namespace velmora::test {

// Stands in for the navigator, task list and card panel: records each request as text
// ("selectTask X", "openRow R", "selectDay 738950", "showCard C") and opens only the rows
// the test declares. Installs itself as the main window's routing while it lives.
class RecordingMainRouting final : public MainRouting
{
public:
    RecordingMainRouting() { MainMVC::setRouting(this); }
    ~RecordingMainRouting() override { MainMVC::setRouting(nullptr); }

    QStringList calls;
    QSet<QString> rows;

    void selectTask(const QString &taskUid) override { calls << QStringLiteral("selectTask ") + taskUid; }
    void openRow(const QString &rowUid, std::function<void()> whenOpen) override
    {
        calls << QStringLiteral("openRow ") + rowUid;
        if (rows.contains(rowUid) && whenOpen)
            whenOpen();
    }
    void selectDay(qint32 day) override { calls << QStringLiteral("selectDay %1").arg(day); }
    void showCard(const QString &cardUid) override { calls << QStringLiteral("showCard ") + cardUid; }
};

} // namespace velmora::test
