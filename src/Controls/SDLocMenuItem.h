#pragma once

#include <QAction>

namespace velmora {

// A menu item whose title is a localisation key, replaced once at creation by the text of the
// current language; its icon, when it has one, becomes a 16 x 16-point black copy of the same
// shape (drawn at double density). The tool tip and shortcut stay as given. The main menu's
// account, synchronisation, sign-out and quit items and the sync-status item.
class SDLocMenuItem : public QAction
{
    Q_OBJECT

public:
    explicit SDLocMenuItem(const QString &titleKey, QObject *parent = nullptr);
    SDLocMenuItem(const QIcon &icon, const QString &titleKey, QObject *parent = nullptr);

private:
    void setup();
};

} // namespace velmora
