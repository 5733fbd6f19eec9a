/*
 * Builds the repair window as one column: a bold heading, a detail line and an indeterminate
 * progress bar, with both texts shown as plain text and word-wrapped. The window is then fixed to
 * the size that column needs at a set width. The accessors read back the two texts and whether the
 * bar is still indeterminate and visible.
 */
#include "ViewControllers/Launch/DatabaseRepairWindow.h"

#include "Core/Localization/SDLoc.h"

#include <QCoreApplication>
#include <QFont>
#include <QLabel>
#include <QProgressBar>
#include <QVBoxLayout>

namespace velmora {

namespace {

// The width the texts wrap at; sizeHint derives the height from it, so a longer translation makes
// the window taller, not wider.
constexpr int kRepairWindowWidth = 420;
constexpr int kRepairWindowMargin = 20;
constexpr int kRepairWindowSpacing = 10;
constexpr int kRepairIndicatorHeight = 8;

} // namespace

DatabaseRepairWindow::DatabaseRepairWindow(QWidget *parent)
    : QWidget(parent,
        // Nothing to close: the launch ends the window with the repair.
        Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint)
{
    setObjectName(QStringLiteral("databaseRepairWindow"));
    setWindowTitle(QCoreApplication::applicationName());
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(
        kRepairWindowMargin, kRepairWindowMargin, kRepairWindowMargin, kRepairWindowMargin);
    column->setSpacing(kRepairWindowSpacing);

    m_heading = new QLabel(SDLoc::STR_DATABASE_REPAIRING(), this);
    m_heading->setObjectName(QStringLiteral("databaseRepairHeading"));
    m_heading->setTextFormat(Qt::PlainText);
    m_heading->setWordWrap(true);
    QFont bold = m_heading->font();
    bold.setBold(true);
    m_heading->setFont(bold);
    column->addWidget(m_heading);

    m_detail = new QLabel(SDLoc::STR_DATABASE_REPAIRING_DETAIL(), this);
    m_detail->setObjectName(QStringLiteral("databaseRepairDetail"));
    m_detail->setTextFormat(Qt::PlainText);
    m_detail->setWordWrap(true);
    column->addWidget(m_detail);

    m_busy = new QProgressBar(this);
    m_busy->setObjectName(QStringLiteral("databaseRepairBusy"));
    m_busy->setTextVisible(false);
    m_busy->setFixedHeight(kRepairIndicatorHeight);
    // A range of 0..0 is Qt's indeterminate, animated bar.
    m_busy->setRange(0, 0);
    column->addWidget(m_busy);
    // Must come after all three widgets are added, since sizeHint measures the whole layout at the
    // fixed width; fixing the size also stops the window from being resized.
    setFixedSize(sizeHint());
}

QSize DatabaseRepairWindow::sizeHint() const
{
    // As tall as its texts need at its width, in every language.
    return QSize(kRepairWindowWidth, layout()->totalHeightForWidth(kRepairWindowWidth));
}

QString DatabaseRepairWindow::heading() const
{
    return m_heading->text();
}

QString DatabaseRepairWindow::detail() const
{
    return m_detail->text();
}

bool DatabaseRepairWindow::isBusy() const
{
    // Only the 0..0 range set in the constructor counts as busy; a bar given a real range, or
    // hidden, no longer does.
    return m_busy->minimum() == 0 && m_busy->maximum() == 0 && m_busy->isVisible();
}

} // namespace velmora
