#pragma once

#include <QPushButton>

namespace velmora {

// A push button whose title is a localisation key, replaced once at creation by the text of the
// current language (the key itself when the table lacks it). A title set later is shown as it
// is. The send buttons of the task and card chats.
class SDLocButton : public QPushButton
{
    Q_OBJECT

public:
    explicit SDLocButton(const QString &titleKey = {}, QWidget *parent = nullptr);

private:
    void setup();
};

} // namespace velmora
