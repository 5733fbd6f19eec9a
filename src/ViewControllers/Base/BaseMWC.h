#pragma once

#include "ViewControllers/Base/BaseMVC.h"

#include <QColor>
#include <QMainWindow>
#include <QPointer>
#include <QString>

namespace velmora {

// The base of the program's window controllers: a main window that shows one screen, its
// root view controller, as its central area.
//
// Thread: GUI thread.
class BaseMWC : public QMainWindow
{
    Q_OBJECT

public:
    explicit BaseMWC(QWidget *parent = nullptr);
    ~BaseMWC() override;

    // The name of the window's description: the class's own name without its namespace
    // ("MainMWC"), the same for every window of one class.
    QString windowNibName() const;

    BaseMVC *rootViewController() const { return m_rootViewController.data(); }
    // Shows `controller` as the window's content, or nothing when null. The window takes it;
    // the previous screen is released once nothing else runs on it (deleteLater), so callbacks
    // that still hold a QPointer to it see it go.
    void setRootViewController(BaseMVC *controller);

    // Whether the title bar text shows (the sign-in window at launch) or is left empty.
    void setTitleHidden(bool hidden);
    bool titleHidden() const { return m_titleHidden; }

    // The program's window colour: orange (245/255, 0.704, 73/255), opaque.
    static QColor windowColor();

protected:
    // Escape closes the window from wherever its keyboard focus is, as the program's secondary
    // windows close (an open menu or pick list takes the key first and only closes itself). The
    // window's close handling stores what closing stores.
    void closeWithEscape();

private:
    QPointer<BaseMVC> m_rootViewController;
    bool m_titleHidden = false;
};

} // namespace velmora
