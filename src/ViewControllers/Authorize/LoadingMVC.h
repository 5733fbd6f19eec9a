#pragma once

#include "ViewControllers/Base/BaseMVC.h"

class QProgressBar;

namespace velmora {

// The Loading page: an indeterminate progress indicator while the first sync after a
// sign-in runs. The main window replaces the sign-in window when that run allows it.
class LoadingMVC : public BaseMVC
{
    Q_OBJECT

public:
    explicit LoadingMVC(QWidget *parent = nullptr);

    QProgressBar *progressIndicator() const { return m_progressIndicator; }

    void viewDidLoad() override;

private:
    QProgressBar *m_progressIndicator = nullptr;
};

} // namespace velmora
