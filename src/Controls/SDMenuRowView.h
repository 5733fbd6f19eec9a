#pragma once

#include "Controls/itemCollection.h"

#include <QColor>
#include <QImage>
#include <QList>
#include <QPointer>
#include <QWidget>

#include <optional>

class QFrame;
class QLabel;

namespace velmora {

class FlowLayout;
class MSDCustomTextField;
class MSDMenuContainer;

// One row of a popup menu: title, icon or check box, separator line, strip of chips and inline
// text field; the container shows the parts a row's kind needs. An enabled plain row turns its
// title and icon orange while the mouse is over it.
class SDMenuRowView : public QWidget
{
    Q_OBJECT

public:
    explicit SDMenuRowView(QWidget *parent = nullptr);

    // The title colour under the mouse.
    static QColor hoverColor();
    // The drawn check box of rows with a check mark.
    static QImage checkBoxImage(bool checked);

    QLabel *l_title() const { return m_title; }
    QLabel *iv_imageCell() const { return m_image; }
    QFrame *separator() const { return m_separator; }
    QWidget *v_attach() const { return m_attach; }
    QWidget *v_textFieldForData() const { return m_textFieldArea; }
    MSDCustomTextField *textFieldForData() const { return m_textField; }
    // The row width whose text field shows `text` whole, in the field's font.
    int widthShowingFieldText(const QString &text) const;

    QPointer<MSDMenuContainer> delegate;
    bool isEnable = true;

    // The title's distance from the row's leading edge (30 with an icon or check box, else 10).
    void setLeftTitle(int left);
    int leftTitle() const { return m_leftTitle; }
    // Fills the strip with chips; `spacing` between chips and lines.
    void setItemsCollection(const QList<itemCollection> &chips, int spacing);
    const QList<itemCollection> &itemsCollection() const { return m_chips; }
    // The row's icon; null for none.
    void setImage(const QImage &image);
    // The title colour at rest.
    void setTitleColor(const QColor &color);

    void mouseEntered();
    void mouseExited();
    // Drops and restores the hover look after a choice, so no stale highlight stays.
    void refreshHover();

Q_SIGNALS:
    void clicked();

protected:
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    bool showsHover() const;
    void showImage(const QImage &image);
    void applyTitleColor(const QColor &color);
    void layoutParts();

    QLabel *m_title;
    QLabel *m_image;
    QFrame *m_separator;
    QWidget *m_attach;
    FlowLayout *m_chipLayout;
    QWidget *m_textFieldArea;
    MSDCustomTextField *m_textField;
    int m_leftTitle = 30;
    QList<itemCollection> m_chips;
    QImage m_shownImage;
    std::optional<QImage> m_saveImage;
    QColor m_titleColor;
};

} // namespace velmora
