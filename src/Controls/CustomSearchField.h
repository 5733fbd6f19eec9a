#pragma once

#include <QLineEdit>

#include <functional>

namespace velmora {

// The task list's search field: a magnifier, a clear button, and three callbacks, its only
// reports: changeHandler on each edit by the user (the clear button included), keyReturnResponder
// on Return (the key goes no further), resignResponder when focus leaves it (a popup opening over
// it is no loss of focus). GUI thread only.
class CustomSearchField : public QLineEdit
{
    Q_OBJECT

public:
    explicit CustomSearchField(QWidget *parent = nullptr);

    std::function<void()> resignResponder;
    std::function<void()> keyReturnResponder;
    std::function<void()> changeHandler;

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
};

} // namespace velmora
