#include "Controls/MessageBoxAlertPresenter.h"

#include "Core/Database/GuiThreadGuard.h"

#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include <optional>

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

void setInformativeText(QMessageBox &box, const QString &text)
{
    box.setInformativeText(text);
    // setTextFormat covers the main text only; the informative label would guess markup.
    if (auto *label = box.findChild<QLabel *>(QStringLiteral("qt_msgbox_informativelabel")))
        label->setTextFormat(Qt::PlainText);
}

// The box on screen, for the caller that follows its cause.
class OpenBox final : public AlertPresenter::Open
{
public:
    explicit OpenBox(QMessageBox &box) : m_box(box) {}

    void update(const AlertPresenter::Request &request) override
    {
        m_box.setText(request.messageText);
        setInformativeText(m_box, request.informativeText);
        for (QAbstractButton *button : m_box.buttons()) {
            bool ok = false;
            const int index = button->property(kIndexProperty).toInt(&ok);
            if (ok && index >= 0 && index < request.buttons.size())
                button->setText(request.buttons.at(index));
        }
        m_box.adjustSize();
    }

    void close(int answer) override
    {
        m_answer = answer;
        m_box.done(QDialog::Rejected);
    }

    std::optional<int> answer() const { return m_answer; }

private:
    QMessageBox &m_box;
    std::optional<int> m_answer;
};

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
    if (!request.informativeText.isEmpty())
        setInformativeText(*box, request.informativeText);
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
    OpenBox open(*box);
    // Told once the box is on screen, from inside its own loop.
    if (request.opened)
        QTimer::singleShot(0, box.get(), [&request, &open] { request.opened(open); });
    box->exec();
    return open.answer() ? *open.answer() : chosenIndex(*box);
}

} // namespace velmora
