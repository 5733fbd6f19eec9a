/*
 * Shows the invitation presenter's question and notice as window-modal message boxes that open
 * without blocking, hosted on the active window or else the first visible top-level window.
 * canPresent only checks that such a host exists; askQuestion reports the pressed button later
 * through its callback, and each box deletes itself once closed.
 */
#include "App/MessageBoxInvitationPresenter.h"

#include <QAbstractButton>
#include <QPushButton>
#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QWidget>

namespace velmora {

namespace {
// The active window wins; otherwise the first visible window in Qt's top-level list, and null when
// every window is hidden.
QWidget *hostWindow()
{
    if (QWidget *active = QApplication::activeWindow())
        return active;
    for (QWidget *w : QApplication::topLevelWidgets())
        if (w->isVisible())
            return w;
    return nullptr;
}
} // namespace

bool MessageBoxInvitationPresenter::canPresent() const
{
    return hostWindow() != nullptr;
}

void MessageBoxInvitationPresenter::askQuestion(const Question &question,
                                                std::function<void(bool accept)> answered)
{
    auto *box = new QMessageBox(hostWindow());
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setTextFormat(Qt::PlainText);
    box->setText(question.title);
    box->setInformativeText(question.informativeText);
    QAbstractButton *accept = box->addButton(question.acceptButton, QMessageBox::AcceptRole);
    QAbstractButton *decline = box->addButton(question.declineButton, QMessageBox::RejectRole);
    // Escape presses the decline button, so it answers false just as a click on it does.
    box->setEscapeButton(decline);
    box->setWindowModality(Qt::WindowModal);
    // The box is the connection's context, so the lambda and its captured callback go when the box
    // is deleted on close.
    QObject::connect(box, &QMessageBox::buttonClicked, box,
                     [accept, decline, answered](QAbstractButton *clicked) {
                         // Closing the window without a button sends nothing.
                         if (clicked == accept)
                             answered(true);
                         else if (clicked == decline)
                             answered(false);
                     });
    // open() returns at once: the answer comes through the lambda after askQuestion has already
    // returned.
    box->open();
}

void MessageBoxInvitationPresenter::showNotice(const QString &title, const QString &button)
{
    auto *box = new QMessageBox(hostWindow());
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setTextFormat(Qt::PlainText);
    box->setText(title);
    box->addButton(button, QMessageBox::AcceptRole);
    box->setWindowModality(Qt::WindowModal);
    box->open();
}

} // namespace velmora
