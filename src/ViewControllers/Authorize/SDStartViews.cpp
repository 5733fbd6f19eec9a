/*
 * Shows three onboarding pages in a stacked widget, each built by makePage, which stores its
 * continue button under the page's index. The first two buttons move to the next page through
 * selectTab. The third goes to actionClosed, which calls the shared showMainWindow callback if one
 * is set. Both actions run from a zero-delay timer, after the click handler has returned.
 */
#include "ViewControllers/Authorize/SDStartViews.h"

#include "Controls/MSDCustomButton.h"
#include "Controls/MSDCustomLabel.h"
#include "ViewControllers/Authorize/AuthorizeServices.h"

#include <QGridLayout>
#include <QPointer>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace velmora {

namespace {

// Builds a centred, word-wrapped, white caption from a string key at the given point size and
// weight.
MSDCustomLabel *label(const QString &key, int pointSize, bool bold, QWidget *parent)
{
    auto *text = new MSDCustomLabel(key, parent);
    text->setAlignment(Qt::AlignCenter);
    text->setWordWrap(true);
    QFont font = text->font();
    font.setPointSize(pointSize);
    font.setBold(bold);
    text->setFont(font);
    QPalette palette = text->palette();
    palette.setColor(QPalette::WindowText, Qt::white);
    text->setPalette(palette);
    return text;
}

// Short captions in a grid of two columns.
QWidget *captions(const QStringList &keys, QWidget *parent)
{
    auto *box = new QWidget(parent);
    auto *grid = new QGridLayout(box);
    grid->setHorizontalSpacing(16);
    grid->setVerticalSpacing(10);
    // Keys fill the grid row by row. With six keys, index 4 lands at row 2, column 0 and index 5
    // at row 2, column 1. An odd count leaves the last row's second cell empty.
    for (int i = 0; i < keys.size(); ++i)
        grid->addWidget(label(keys.at(i), 12, false, box), i / 2, i % 2);
    return box;
}

} // namespace

SDStartViews::SDStartViews(QWidget *parent)
    : BaseMVC(parent)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_tabs = new QStackedWidget(this);
    m_tabs->setObjectName(QStringLiteral("tabViewContrainer"));
    // Pages are added in the order 0, 1, 2, so each page's stack index equals the index its button
    // is stored under, and selectTab relies on this.
    for (int i = 0; i < 3; ++i)
        m_tabs->addWidget(makePage(i));
    layout->addWidget(m_tabs);

    // These connections read m_continue, which makePage fills only while the loop above runs, so
    // they must come after it.
    connect(m_continue[0], &QAbstractButton::clicked, this, &SDStartViews::v1_nextDidClicked);
    connect(m_continue[1], &QAbstractButton::clicked, this, &SDStartViews::v2_nextDidClicked);
    connect(m_continue[2], &QAbstractButton::clicked, this, &SDStartViews::v3_nextDidClicked);
}

QColor SDStartViews::continueColor()
{
    return QColor(QStringLiteral("#E9653B"));
}

QWidget *SDStartViews::makePage(int index)
{
    auto *page = new QWidget;
    auto *column = new QVBoxLayout(page);
    column->setContentsMargins(40, 60, 40, 50);
    column->setSpacing(18);
    // Index 0 centres one title and index 1 adds six captions. Any other index, including 2, gives
    // a title, a subtitle and four captions.
    switch (index) {
    case 0:
        column->addStretch();
        column->addWidget(label(QStringLiteral("STR_STARTVIEW_1V_LABEL"), 20, true, page));
        column->addStretch();
        break;
    case 1:
        column->addWidget(label(QStringLiteral("STR_STARTVIEW_2V_LABEL"), 20, true, page));
        column->addStretch();
        column->addWidget(captions({ QStringLiteral("STR_STARTVIEW_2V_1MINILABEL"),
                                       QStringLiteral("STR_STARTVIEW_2V_2MINILABEL"),
                                       QStringLiteral("STR_STARTVIEW_2V_3MINILABEL"),
                                       QStringLiteral("STR_STARTVIEW_2V_4MINILABEL"),
                                       QStringLiteral("STR_STARTVIEW_2V_5MINILABEL"),
                                       QStringLiteral("STR_STARTVIEW_2V_6MINILABEL") },
            page));
        column->addStretch();
        break;
    default:
        column->addWidget(label(QStringLiteral("STR_STARTVIEW_3V_LABEL"), 20, true, page));
        column->addWidget(label(QStringLiteral("STR_STARTVIEW_3V_SUBLABEL"), 13, false, page));
        column->addStretch();
        column->addWidget(captions({ QStringLiteral("STR_STARTVIEW_3V_1MINILABEL"),
                                       QStringLiteral("STR_STARTVIEW_3V_2MINILABEL"),
                                       QStringLiteral("STR_STARTVIEW_3V_3MINILABEL"),
                                       QStringLiteral("STR_STARTVIEW_3V_4MINILABEL") },
            page));
        column->addStretch();
        break;
    }
    auto *button = new MSDCustomButton(QStringLiteral("STR_STARTVIEW_CONTINUE"), page);
    // Object names follow the page number, so index 0 gives v1_b_continue, which matches the
    // accessor names.
    button->setObjectName(QStringLiteral("v%1_b_continue").arg(index + 1));
    button->setMomentary(true);
    button->setButtonColor(continueColor());
    button->setActiveButtonColor(continueColor());
    button->setCornerRadius(8);
    button->setTextColor(Qt::white);
    button->setActiveTextColor(QColor(Qt::white));
    button->setFixedSize(240, 44);
    column->addWidget(button, 0, Qt::AlignHCenter);
    m_continue[index] = button;
    return page;
}

void SDStartViews::selectTab(int index)
{
    QPointer<QStackedWidget> tabs = m_tabs;
    // The tab change waits for the event loop. Because of the QPointer, the queued call does
    // nothing if the stack was destroyed in the meantime.
    QTimer::singleShot(0, this, [tabs, index] {
        if (tabs)
            tabs->setCurrentIndex(index);
    });
}

void SDStartViews::v1_nextDidClicked()
{
    selectTab(1);
}

void SDStartViews::v2_nextDidClicked()
{
    selectTab(2);
}

void SDStartViews::v3_nextDidClicked()
{
    // The last page's continue ends the onboarding the same way as closing does.
    actionClosed();
}

void SDStartViews::actionClosed()
{
    // The callback is read when the timer fires, not at the click. If it is unset, nothing
    // happens.
    QTimer::singleShot(0, this, [] {
        if (const auto &show = AuthorizeServices::shared().showMainWindow)
            show();
    });
}

} // namespace velmora
