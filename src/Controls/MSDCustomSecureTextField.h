#pragma once

#include <QLineEdit>

#include <functional>

namespace velmora {

// The password field: characters are masked; its placeholder is a localisation key resolved
// once at creation. acceptResponder runs when focus enters, after the field has taken it.
// GUI thread only.
class MSDCustomSecureTextField : public QLineEdit
{
    Q_OBJECT

public:
    explicit MSDCustomSecureTextField(const QString &placeholderKey = {},
        QWidget *parent = nullptr);

    std::function<void()> acceptResponder;

protected:
    void focusInEvent(QFocusEvent *event) override;
};

} // namespace velmora
