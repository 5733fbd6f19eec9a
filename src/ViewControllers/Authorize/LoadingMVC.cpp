/*
 * Builds a page with a centred white loading caption above a 200 by 8 progress bar, between two
 * stretches that keep both in the vertical middle. viewDidLoad sets the bar's range only after the
 * base class's own step has run, and that range turns it into an animated, indeterminate bar.
 */
#include "ViewControllers/Authorize/LoadingMVC.h"

#include "Controls/MSDCustomLabel.h"

#include <QProgressBar>
#include <QVBoxLayout>

namespace velmora {

LoadingMVC::LoadingMVC(QWidget *parent)
    : BaseMVC(parent)
{
    auto *layout = new QVBoxLayout(this);
    layout->addStretch();
    auto *label = new MSDCustomLabel(QStringLiteral("STR_LOADING"), this);
    label->setAlignment(Qt::AlignCenter);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, Qt::white);
    label->setPalette(palette);
    layout->addWidget(label);
    m_progressIndicator = new QProgressBar(this);
    m_progressIndicator->setObjectName(QStringLiteral("progressIndicator"));
    m_progressIndicator->setTextVisible(false);
    m_progressIndicator->setFixedSize(200, 8);
    layout->addWidget(m_progressIndicator, 0, Qt::AlignHCenter);
    layout->addStretch();
}

void LoadingMVC::viewDidLoad()
{
    BaseMVC::viewDidLoad();
    // A range of 0..0 is Qt's indeterminate, animated bar.
    m_progressIndicator->setRange(0, 0);
}

} // namespace velmora
