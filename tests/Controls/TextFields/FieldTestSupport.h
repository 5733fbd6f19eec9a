#pragma once

#include "Controls/MSDTextFieldCallbacks.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>

#include <gtest/gtest.h>

#include <ostream>

// Readable failures: texts print as texts.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString &text, std::ostream *out)
{
    *out << '"' << text.toStdString() << '"';
}
QT_END_NAMESPACE

namespace velmora::test {

// A window with the field under test above a second field that takes the focus away.
class FieldWindow : public QWidget
{
public:
    explicit FieldWindow(QWidget *field)
        : field(field)
    {
        auto *layout = new QVBoxLayout(this);
        layout->addWidget(field);
        layout->addWidget(other);
        resize(240, 80);
        show();
        QApplication::setActiveWindow(this);
        EXPECT_TRUE(QTest::qWaitForWindowActive(this));
        installEventFilter(this);
    }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == this && event->type() == QEvent::KeyPress)
            keysReachingWindow << static_cast<QKeyEvent *>(event)->key();
        return false;
    }

    // A click on the field gives it the focus, as a user's would.
    void enter() { QTest::mouseClick(field, Qt::LeftButton, {}, QPoint(field->width() - 6, 10)); }
    void clickElsewhere() { QTest::mouseClick(other, Qt::LeftButton, {}, QPoint(10, 10)); }

    QWidget *field;
    QLineEdit *other = new QLineEdit(this);
    QList<int> keysReachingWindow;
};

// Records every callback of a field, in order, as "name:text".
struct Journal
{
    explicit Journal(MSDTextFieldCallbacks &field)
        : field(field)
    {
        auto note = [this](const char *name) {
            return [this, name](std::optional<qreal> height, std::optional<QString> text) {
                entries << QString::fromLatin1(name) + QLatin1Char(':') + text.value_or("<none>");
                heights << height.value_or(-1);
            };
        };
        field.change_handler = note("change");
        field.endEditing_handler = note("end");
        field.resign_handler = note("resign");
        field.acceptResponder = [this] { entries << QStringLiteral("accept"); };
        field.cancelEditing_handler = [this] { entries << QStringLiteral("cancel"); };
    }
    // The window closing at the end of a test takes the focus away after the journal is gone.
    ~Journal()
    {
        field.change_handler = field.endEditing_handler = field.resign_handler = {};
        field.acceptResponder = field.cancelEditing_handler = {};
    }
    MSDTextFieldCallbacks &field;
    QStringList entries;
    QList<qreal> heights;
};

} // namespace velmora::test
