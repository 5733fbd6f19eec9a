/*
 * Swaps the window's central screen, derives the window's description name from its class, shows
 * or empties the title, and adds an Escape shortcut. setRootViewController is the path by which a
 * screen gets viewDidLoad, and it does so only after the screen is in the window.
 */
#include "ViewControllers/Base/BaseMWC.h"

#include "ViewControllers/Base/BaseMVC.h"

#include <QCoreApplication>
#include <QShortcut>

namespace velmora {

BaseMWC::BaseMWC(QWidget *parent)
    : QMainWindow(parent)
{ }

BaseMWC::~BaseMWC() = default;

QString BaseMWC::windowNibName() const
{
    QString name = QString::fromLatin1(metaObject()->className());
    // For velmora::MainMWC the last "::" sits at index 7, so mid(9) gives MainMWC; a class in no
    // namespace keeps its whole name.
    const qsizetype scope = name.lastIndexOf(QStringLiteral("::"));
    return scope < 0 ? name : name.mid(scope + 2);
}

void BaseMWC::setRootViewController(BaseMVC *controller)
{
    if (controller == m_rootViewController)
        return;
    if (QWidget *old = takeCentralWidget()) {
        old->hide();
        old->deleteLater();
    }
    m_rootViewController = controller;
    if (controller) {
        // Set before viewDidLoad so that window() inside it finds this main window rather than the
        // screen itself.
        setCentralWidget(controller);
        controller->viewDidLoad();
    }
}

void BaseMWC::closeWithEscape()
{
    auto *escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    escape->setContext(Qt::WindowShortcut);
    connect(escape, &QShortcut::activated, this, &QWidget::close);
}

void BaseMWC::setTitleHidden(bool hidden)
{
    m_titleHidden = hidden;
    // An empty title is set rather than a flag, so the title can be shown again later from the
    // application name.
    setWindowTitle(hidden ? QString() : QCoreApplication::applicationName());
}

QColor BaseMWC::windowColor()
{
    return QColor::fromRgbF(245.0f / 255.0f, 0.704f, 73.0f / 255.0f, 1.0f);
}

} // namespace velmora
