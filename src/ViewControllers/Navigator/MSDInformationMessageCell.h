#pragma once

#include <QWidget>

class QLabel;
class QToolButton;

namespace velmora {

// The navigator's banner row: the server's information message (plain text, wrapped at 232
// points) on a coloured tile with a white hide button. A click on the message opens its link
// (the navigator decides which links may be opened); the button hides the banner for good.
//
// GUI thread only.
class MSDInformationMessageCell : public QWidget
{
    Q_OBJECT

public:
    explicit MSDInformationMessageCell(QWidget *parent = nullptr);

    QLabel *label() const { return m_label; }
    QToolButton *removeButton() const { return m_removeButton; }
    // The message's link as stored; the navigator reads the setting itself when opening.
    QString link;

    void setText(const QString &text);
    // The row height for a message: its height at 232 points wide, plus 22.
    static int heightForText(const QString &text, const QFont &font);

Q_SIGNALS:
    void clicked();
    void hideClicked();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    QLabel *m_label;
    QToolButton *m_removeButton;
};

} // namespace velmora
