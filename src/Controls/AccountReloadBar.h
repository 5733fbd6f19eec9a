#pragma once

#include "Core/Sync/ServerAPI.h"

#include <QString>
#include <QWidget>

class QLabel;

namespace velmora {

// The strip over the main window's panes while the account is still being loaded from the
// server after the local database was rebuilt: a window that shows only part of the account
// says why, and, while the server cannot be reached, that the loading waits for it. Hidden
// once the account's full download has been applied.
//
// Thread: GUI thread.
class AccountReloadBar : public QWidget
{
    Q_OBJECT

public:
    explicit AccountReloadBar(QWidget *parent = nullptr);

    // What the sync engine says: a reload is pending (ServerAPI::accountReloadPending) and
    // whether the server answers.
    void setState(bool reloadPending, ServerAPI::Reachability reachability);

    // The strip's text for that state; empty when no reload is pending.
    static QString textFor(bool reloadPending, ServerAPI::Reachability reachability);
    // What the strip says; empty while it is hidden.
    QString text() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QLabel *m_text = nullptr;
};

} // namespace velmora
