/*
 * Walks a screen's widget tree and fills in interface texts from SDLoc2. bind collects the root,
 * every widget beneath it, the actions of each of those widgets and every QAction child of the
 * root, and hands each object once to bindOne. bindOne reads the "loc2" property, checks the name
 * against SDLoc2 and writes the text into the slot that fits the object's kind.
 */
#include "Controls/Loc2Binder.h"

#include "Core/Localization/SDLoc2.h"
#include "Core/Log/Log.h"

#include <QAbstractButton>
#include <QAction>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QSet>
#include <QVariant>

namespace velmora {

bool Loc2Binder::bindOne(QObject *object)
{
    const QVariant bound = object->property(propertyName);
    // An object without the property is skipped quietly; only a property naming an unknown text is
    // logged.
    if (!bound.isValid())
        return false;
    const QString name = bound.toString();
    if (SDLoc2::keyForProperty(name).isEmpty()) {
        VLOG_W(QStringLiteral("no interface text named \"%1\" for %2")
                   .arg(name, QString::fromLatin1(object->metaObject()->className())));
        return false;
    }
    const QString text = SDLoc2().value(name);
    // The first kind that matches wins, so a QPushButton gets setText as a QAbstractButton. A
    // widget that is none of the listed kinds gets the text as its title only when it is a window;
    // anything else is left unchanged and returns false.
    if (auto *label = qobject_cast<QLabel *>(object))
        label->setText(text);
    else if (auto *button = qobject_cast<QAbstractButton *>(object))
        button->setText(text);
    else if (auto *edit = qobject_cast<QLineEdit *>(object))
        edit->setPlaceholderText(text);
    else if (auto *group = qobject_cast<QGroupBox *>(object))
        group->setTitle(text);
    else if (auto *action = qobject_cast<QAction *>(object))
        action->setText(text);
    else if (auto *widget = qobject_cast<QWidget *>(object); widget && widget->isWindow())
        widget->setWindowTitle(text);
    else
        return false;
    return true;
}

int Loc2Binder::bind(QWidget *root)
{
    if (!root)
        return 0;
    int count = 0;
    // The same action can be reached both through a widget's actions() and as a child of the root,
    // so `seen` makes sure each object is set and counted only once.
    QSet<QObject *> seen;
    auto visit = [&](QObject *object) {
        if (!seen.contains(object)) {
            seen.insert(object);
            count += bindOne(object) ? 1 : 0;
        }
    };
    QList<QWidget *> widgets{root};
    widgets += root->findChildren<QWidget *>();
    for (QWidget *widget : widgets) {
        visit(widget);
        for (QAction *action : widget->actions())
            visit(action);
    }
    for (QAction *action : root->findChildren<QAction *>())
        visit(action);
    return count;
}

} // namespace velmora
