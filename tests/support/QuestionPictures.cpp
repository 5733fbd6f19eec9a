/*
 * Builds the program's message-box questions inside plain frames for pictures, at a size that fits
 * every language. questionInAFrame shows the box off screen to fix its size and layout, then turns
 * it into a child of the frame; writeQuestionPictures builds the frame once per language to
 * measure the box before handing the same builder to writeScreenshots.
 */
#include "support/QuestionPictures.h"

#include "Controls/MessageBoxAlertPresenter.h"

#include <QMessageBox>
#include <QSize>
#include <QVBoxLayout>
#include <QWidget>

#include <gtest/gtest.h>

namespace velmora::test {

std::unique_ptr<QWidget> questionInAFrame(
    const AlertPresenter::Request &request, QMessageBox *&shown)
{
    auto frame = std::make_unique<QWidget>();
    auto *layout = new QVBoxLayout(frame.get());
    layout->setContentsMargins(0, 0, 0, 0);
    std::unique_ptr<QMessageBox> box = MessageBoxAlertPresenter::makeBox(request);
    // Shown while kept off the screen, the box computes its size; Qt::Widget then makes it
    // embeddable, and the attribute is cleared so it renders inside the frame.
    box->setAttribute(Qt::WA_DontShowOnScreen);
    box->show();
    box->setWindowFlags(Qt::Widget);
    box->setAttribute(Qt::WA_DontShowOnScreen, false);
    // The layout parents the box to the frame, which then owns it.
    shown = box.release();
    layout->addWidget(shown, 0, Qt::AlignLeft | Qt::AlignTop);
    return frame;
}

Screenshots writeQuestionPictures(const QString &area, const QString &screen, const QString &state,
    const std::function<std::unique_ptr<QWidget>()> &make, QMessageBox *&shown)
{
    QSize size;
    for (const QString &language : screenshotLanguages())
        withLanguage(language, [&] {
            shown = nullptr;
            const std::unique_ptr<QWidget> frame = make();
            if (!shown)
                FAIL() << "no question to picture in " << language.toStdString();
            // Grows to the widest and tallest box, e.g. 300x120 in one language and 340x110 in
            // another give 340x120.
            size = size.expandedTo(shown->size());
        });
    return writeScreenshots(area, screen, state, size, make);
}

} // namespace velmora::test
