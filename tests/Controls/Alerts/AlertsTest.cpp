/*
 * Tests the alert helpers and the QMessageBox-based presenter. Each helper test creates a
 * RecordingAlertPresenter, calls the helper, and then reads the recorder's requests (style,
 * message text, informative text and button labels). The recorder's answers list scripts the
 * button index each question gets back. The presenter tests build real message boxes with makeBox,
 * answer them by key press or by closing, and read the result back with chosenIndex. The
 * helperRows table is shared by the request test and the screenshot test, so the pictures show
 * exactly the requests that were checked.
 */
#include "Controls/Alerts.h"
#include "Controls/MessageBoxAlertPresenter.h"
#include "support/RecordingAlertPresenter.h"
#include "support/ScreenshotHarness.h"

#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>

#include <gtest/gtest.h>

using namespace velmora;
using Style = AlertPresenter::Style;

// Placed in Qt's namespace so that gtest finds it by argument-dependent lookup and prints a
// failing QString as quoted text rather than as raw bytes.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString &text, std::ostream *out)
{
    *out << '"' << text.toStdString() << '"';
}
QT_END_NAMESPACE

namespace {

// One helper call and the request it must produce. The informative field is empty for helpers that
// take only a message, and the two button lists give the expected labels in each interface
// language.
struct HelperRow
{
    const char *name;
    std::function<void()> call;
    Style style;
    QString message;
    QString informative;
    QStringList englishButtons;
    QStringList russianButtons;
};

std::vector<HelperRow> helperRows()
{
    // The infoWithProgress call has to run the returned Alert itself, because building it presents
    // nothing. Its Cancel label differs from the deleteCancel one.
    return {
        {"error", [] { Alerts::showErrorMessage(QStringLiteral("Disk full")); }, Style::Critical,
            "Disk full", {}, {"OK"}, {"ОК"}},
        {"warning", [] { Alerts::showWarningMessage(QStringLiteral("Careful")); }, Style::Warning,
            "Careful", {}, {"OK"}, {"ОК"}},
        {"info", [] { Alerts::showInfoMessage(QStringLiteral("Title"), QStringLiteral("Body")); },
            Style::Informational, "Title", "Body", {"OK"}, {"ОК"}},
        {"yesNo", [] { (void)Alerts::modalAskYesNo(QStringLiteral("Sign out?")); },
            Style::Warning, "Sign out?", {}, {"Yes", "No"}, {"Да", "Нет"}},
        // "STR_CANCEL" in Russian reads "Отменить", where the key "Cancel" would read "Отмена".
        {"deleteCancel", [] { (void)Alerts::modalAskDeleteCancel(QStringLiteral("Delete?")); },
            Style::Warning, "Delete?", {}, {"Delete", "Cancel"}, {"Удалить", "Отменить"}},
        {"infoWithProgress",
            [] {
                (void)Alerts::showInfoMessageWithProgress(QStringLiteral("Delete account"),
                    QStringLiteral("All data goes"))
                    .runModal();
            },
            Style::Informational, "Delete account", "All data goes", {"OK", "Cancel"},
            {"ОК", "Отмена"}},
    };
}

} // namespace

// A fresh recorder is made for each row and each language, so a size of exactly 1 proves that one
// call makes one request, not zero and not two. SCOPED_TRACE puts the row name and language into
// any failure message.
TEST(AlertsTest, EachHelperAsksWithItsStyleTextsAndKeyedButtons)
{
    for (const HelperRow &row : helperRows()) {
        for (const char *language : {"en", "ru"}) {
            SCOPED_TRACE(std::string(row.name) + " " + language);
            test::RecordingAlertPresenter alerts;
            test::withLanguage(language, row.call);
            ASSERT_EQ(alerts.requests.size(), 1);
            const auto &request = alerts.requests.front();
            EXPECT_EQ(request.style, row.style);
            EXPECT_EQ(request.messageText, row.message);
            EXPECT_EQ(request.informativeText, row.informative);
            EXPECT_EQ(request.buttons,
                std::string(language) == "en" ? row.englishButtons : row.russianButtons);
        }
    }
}

// The answer is the index of the chosen button, with -1 for a dismissed box. Only index 0 reads as
// yes: answer 1 and answer -1 both give false for both question helpers.
TEST(AlertsTest, QuestionsAreYesOnlyForTheFirstButton)
{
    struct Row
    {
        const char *name;
        int answer;
        bool yes;
    };
    const Row rows[] = {{"first button", 0, true}, {"second button", 1, false},
        {"dismissed", -1, false}};
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        test::RecordingAlertPresenter alerts;
        // Two answers, one for each of the two questions asked against the same recorder.
        alerts.answers = {row.answer, row.answer};
        EXPECT_EQ(Alerts::modalAskYesNo(QStringLiteral("?")), row.yes);
        EXPECT_EQ(Alerts::modalAskDeleteCancel(QStringLiteral("?")), row.yes);
    }
}

// The helper only builds an Alert. The request reaches the presenter when runModal is called, and
// scripted answer 0 comes back as Alert::firstButton.
TEST(AlertsTest, InfoWithProgressShowsNothingUntilItsCallerRunsIt)
{
    test::RecordingAlertPresenter alerts;
    alerts.answers = {0};
    const Alert alert = Alerts::showInfoMessageWithProgress(QStringLiteral("T"), QStringLiteral("x"));
    EXPECT_TRUE(alerts.requests.isEmpty());
    EXPECT_EQ(alert.runModal(), Alert::firstButton);
    EXPECT_EQ(alerts.requests.size(), 1);
}

TEST(MessageBoxAlertPresenterTest, ReturnIsTheFirstButtonAndEscapeOrClosingTheSecond)
{
    struct Row
    {
        const char *name;
        std::function<void(QMessageBox &)> answer;
        int chosen;
    };
    const Row rows[] = {
        {"Return", [](QMessageBox &box) { QTest::keyClick(&box, Qt::Key_Return); }, 0},
        {"Escape", [](QMessageBox &box) { QTest::keyClick(&box, Qt::Key_Escape); }, 1},
        {"closed", [](QMessageBox &box) { box.close(); }, 1},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // A new box for each row, owned by the returned pointer and destroyed at the end of the
        // pass. makeBox does not run the box, so the test drives it by hand.
        const auto box = MessageBoxAlertPresenter::makeBox(
            {Style::Warning, QStringLiteral("Sure?"), {}, {QStringLiteral("Yes"), QStringLiteral("No")}});
        box->show();
        // Key clicks are sent only once the window is exposed; before that the box could ignore
        // them.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(box.get()));
        row.answer(*box);
        EXPECT_FALSE(box->isVisible());
        EXPECT_EQ(MessageBoxAlertPresenter::chosenIndex(*box), row.chosen);
    }
}

// A waiting question blocks every window of the program, not only the one it is over, and its
// window has no minimise or maximise button.
TEST(MessageBoxAlertPresenterTest, AlertsAreModalToTheApplicationWithoutMinimiseOrMaximise)
{
    // A second shown window gives application modality something to block, and activating it first
    // means the box must take over as the active modal widget.
    QWidget main;
    main.show();
    main.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&main));
    MessageBoxAlertPresenter presenter;
    bool seen = false;
    // A zero-delay timer fires inside runModal's own event loop once the box is up. Return ends
    // that loop with index 0. An ASSERT failure here leaves only the lambda, so seen stays false
    // and the final check reports it.
    QTimer::singleShot(0, [&] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr);
        seen = true;
        EXPECT_EQ(box->windowModality(), Qt::ApplicationModal);
        const Qt::WindowFlags flags = box->windowFlags();
        // Without customised hints the window manager picks the buttons, and gives a dialog
        // minimise and maximise.
        EXPECT_TRUE(flags & Qt::CustomizeWindowHint);
        EXPECT_TRUE(flags & Qt::WindowCloseButtonHint);
        EXPECT_FALSE(flags & Qt::WindowMinimizeButtonHint);
        EXPECT_FALSE(flags & Qt::WindowMaximizeButtonHint);
        QTest::keyClick(box, Qt::Key_Return);
    });
    EXPECT_EQ(presenter.runModal({Style::Warning, QStringLiteral("Sure?"), {},
                  {QStringLiteral("Yes"), QStringLiteral("No")}}),
        0);
    EXPECT_TRUE(seen);
}

// Markup goes into both the message and the informative text. Both labels must report plain text
// and show the string unchanged.
TEST(MessageBoxAlertPresenterTest, ServerTextIsShownAsPlainText)
{
    const QString markup = QStringLiteral("<b>bold</b> <a href='http://x'>link</a>");
    const auto box = MessageBoxAlertPresenter::makeBox(
        {Style::Critical, markup, markup, {QStringLiteral("OK")}});
    EXPECT_EQ(box->textFormat(), Qt::PlainText);
    // The informative label has no public accessor, so it is found by the object name QMessageBox
    // gives it.
    const auto *informative = box->findChild<QLabel *>(QStringLiteral("qt_msgbox_informativelabel"));
    ASSERT_NE(informative, nullptr);
    EXPECT_EQ(informative->textFormat(), Qt::PlainText);
    EXPECT_EQ(informative->text(), markup);
}

TEST(MessageBoxAlertPresenterTest, PicturesOfEachAlert)
{
    for (const HelperRow &row : helperRows()) {
        SCOPED_TRACE(row.name);
        // The request each helper makes, captured in the language of each picture. A message
        // box fixes its own size when shown, so it sits in a window-coloured frame big enough
        // for either language.
        QMessageBox *shownBox = nullptr;
        // Called once per language, both here and by writeScreenshots. The recorder captures the
        // helper's request, and a box is then built from that request. Qt::Widget turns the box
        // from a dialog into a child of the frame, and the frame owns it once it is in the layout.
        auto makeBox = [&]() -> std::unique_ptr<QWidget> {
            test::RecordingAlertPresenter alerts;
            row.call();
            auto frame = std::make_unique<QWidget>();
            auto *layout = new QVBoxLayout(frame.get());
            layout->setContentsMargins(0, 0, 0, 0);
            auto box = MessageBoxAlertPresenter::makeBox(alerts.requests.front());
            box->setWindowFlags(Qt::Widget);
            shownBox = box.release();
            layout->addWidget(shownBox, 0, Qt::AlignLeft | Qt::AlignTop);
            return frame;
        };
        // The largest size hint over both languages, so the English and Russian pictures share one
        // size that fits either text.
        QSize size;
        for (const char *language : {"en", "ru"}) {
            test::withLanguage(language, [&] {
                const auto frame = makeBox();
                size = size.expandedTo(shownBox->sizeHint());
            });
        }
        const auto shots = test::writeScreenshots(QStringLiteral("controls"),
            QStringLiteral("alert"), QString::fromLatin1(row.name), size, makeBox);
        for (const QImage *image : {&shots.en, &shots.ru}) {
            // The sample near the top-left corner must show the palette's window colour in both
            // pictures.
            EXPECT_EQ(test::pixelAt(*image, {3, 3}),
                QApplication::palette().color(QPalette::Window));
        }
        // One more build for the structure check, compared against the English labels; the first
        // label must be the default button.
        const auto frame = makeBox();
        const auto buttons = shownBox->findChildren<QPushButton *>();
        ASSERT_EQ(buttons.size(), row.englishButtons.size());
        EXPECT_EQ(shownBox->defaultButton()->text(), row.englishButtons.front());
    }
}
