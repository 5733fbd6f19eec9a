#include "Controls/MessageBoxAlertPresenter.h"

#include "Core/Database/GuiThreadGuard.h"

#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>

namespace velmora {

namespace {

constexpr const char *kIndexProperty = "alertButtonIndex";

QMessageBox::Icon iconFor(AlertPresenter::Style style)
{
    switch (style) {
    case AlertPresenter::Style::Critical:
        return QMessageBox::Critical;
    case AlertPresenter::Style::Warning:
        return QMessageBox::Warning;
    case AlertPresenter::Style::Informational:
        break;
    }
    return QMessageBox::Information;
}

} // namespace

std::unique_ptr<QMessageBox> MessageBoxAlertPresenter::makeBox(const Request &request,
    QWidget *parent)
{
    auto box = std::make_unique<QMessageBox>(parent);
    // Modal to the whole program: while a question waits, no other window takes input that the
    // answer could make wrong. Set first, since a message box's change of modality makes it a
    // plain dialog again and would drop the hints below.
    box->setWindowModality(Qt::ApplicationModal);
    // A notice or a question: a title and a close button, nothing to minimise or maximise.
    box->setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint
        | Qt::WindowCloseButtonHint);
    box->setIcon(iconFor(request.style));
    box->setTextFormat(Qt::PlainText);
    box->setText(request.messageText);
    if (!request.informativeText.isEmpty()) {
        box->setInformativeText(request.informativeText);
        // setTextFormat covers the main text only; the informative label would guess markup.
        if (auto *label = box->findChild<QLabel *>(QStringLiteral("qt_msgbox_informativelabel")))
            label->setTextFormat(Qt::PlainText);
    }
    for (int index = 0; index < request.buttons.size(); ++index) {
        const auto role = index == 0 ? QMessageBox::AcceptRole : QMessageBox::RejectRole;
        QPushButton *button = box->addButton(request.buttons.at(index), role);
        button->setProperty(kIndexProperty, index);
        if (index == 0)
            box->setDefaultButton(button);
        if (index == request.escapeButton && request.buttons.size() > 1)
            box->setEscapeButton(button);
    }
    return box;
}

int MessageBoxAlertPresenter::chosenIndex(const QMessageBox &box)
{
    const QAbstractButton *clicked = box.clickedButton();
    if (!clicked)
        return -1;
    bool ok = false;
    const int index = clicked->property(kIndexProperty).toInt(&ok);
    return ok ? index : -1;
}

int MessageBoxAlertPresenter::runModal(const Request &request)
{
    // Over the active window, modal to the whole program.
    QWidget *parent = QApplication::activeWindow();
    const auto box = makeBox(request, parent);
    // The person answers; the GUI thread waits for nobody else.
    const GuiThreadGuard::PersonsTurn answering;
    box->exec();
    return chosenIndex(*box);
}

} // namespace velmora
