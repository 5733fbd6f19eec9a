#pragma once

#include "Controls/MSDTextFieldCallbacks.h"

#include <QFontMetricsF>
#include <QLineEdit>

namespace velmora {

// A single-line field that reports editing through the callbacks of MSDTextFieldCallbacks; the
// wrapping form with the same callbacks is MSDWrappingTextField.
//
// Server text shown here stays plain text (a line edit never reads markup). GUI thread only.
class MSDCustomTextField : public QLineEdit, public MSDTextFieldCallbacks
{
    Q_OBJECT

public:
    // The placeholder is a localisation key, resolved once here.
    explicit MSDCustomTextField(const QString &placeholderKey = {}, QWidget *parent = nullptr);

    QWidget *fieldWidget() override { return this; }
    QString fieldText() const override { return text(); }
    void setFieldText(const QString &text) override { setText(text); }
    void selectAllText() override { selectAll(); }

    // Measuring: both set the field's text to `text` (the field keeps it) and return the width
    // of the text on one line at that height, or the height of the text wrapped at that width,
    // frame and margins included.
    qreal bestwidth(const QString &text, qreal height);
    qreal bestheight(const QString &text, qreal width);
    // The room the frame and margins take around the text.
    QSizeF insets() const;

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void setup(const QString &placeholderKey);
    qreal heightFor(const QString &text, qreal width) const;

    // One measuring object for every call, refreshed when the font changes.
    QFontMetricsF m_metrics;
};

} // namespace velmora
