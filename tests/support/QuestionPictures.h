#pragma once

#include "Controls/AlertPresenter.h"

#include "support/ScreenshotHarness.h"

#include <QString>

#include <functional>
#include <memory>

class QMessageBox;
class QWidget;

namespace velmora::test {

// A question as the program's message box shows it, in a frame for a picture: the box fixes its
// own size when shown, and lays out its long text and its buttons only then, so it is shown off
// screen first and keeps that size inside the frame. `shown` is set to the box.
std::unique_ptr<QWidget> questionInAFrame(
    const AlertPresenter::Request &request, QMessageBox *&shown);

// The pictures (writeScreenshots) of the question `make` builds in a frame, setting `shown` to its
// box, at a size big enough for the box in every language.
Screenshots writeQuestionPictures(const QString &area, const QString &screen, const QString &state,
    const std::function<std::unique_ptr<QWidget>()> &make, QMessageBox *&shown);

} // namespace velmora::test
