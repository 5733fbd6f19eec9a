#pragma once

#include <QLabel>

namespace velmora {

// A label whose text is a localisation key, resolved once at creation (an empty key too). Text
// is always plain: a label never interprets markup, whatever it is given later.
class MSDCustomLabel : public QLabel
{
    Q_OBJECT

public:
    explicit MSDCustomLabel(const QString &textKey = {}, QWidget *parent = nullptr);
};

} // namespace velmora
