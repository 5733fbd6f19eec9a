#pragma once

#include "ViewControllers/Task/TagsItemsTaskMVC.h"

#include <QPointer>
#include <QWidget>

#include <optional>

class QPropertyAnimation;

namespace velmora {

class MSDButtonWithUid;
class MSDCustomTextField;

// One property button of the task panel (and of the card panel's header): a rounded 30-point
// button with its picture and caption, bordered and transparent for a white fill, filled with a
// white picture and caption otherwise. A button showing a value may carry a remove cross that
// slides in while the pointer is over it.
//
// GUI thread.
class NSCollectionItemTagInTaskMVC : public QWidget
{
    Q_OBJECT
    Q_PROPERTY(int crossRight READ crossRight WRITE setCrossRight)

public:
    explicit NSCollectionItemTagInTaskMVC(QWidget *parent = nullptr);
    ~NSCollectionItemTagInTaskMVC() override;

    // Shows `item`; `multi`: the selection's row, whose clicks run the multi-task actions.
    // `login`: the signed-in login (a member's cross shows only on the user's own chip).
    void configure(const TagsItemsTaskMVCPtr &item, bool multi,
        const std::optional<QString> &login);
    const TagsItemsTaskMVCPtr &item() const { return m_item; }

    // The size of a button: 30 × 30 for a picture alone, else the caption's width + 40 × 30;
    // the caption measured in semibold for a value.
    static QSize sizeFor(const TagsItemsTaskMVC &item);

    // The widest the button may be (the width of its collection): a longer caption is elided,
    // so one long value (a recurrence, a project's name) never widens the panel past its pane.
    void setMaximumItemWidth(int width);

    // The action a click runs (none: the click does nothing).
    std::optional<TaskPanelAction> action() const { return m_action; }
    // The cross may show on hover.
    bool merkButtonTargeting() const { return m_merkButtonTargeting; }
    MSDButtonWithUid *closeButton() const { return m_closeButton; }
    bool crossShown() const { return m_crossShown; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    int crossRight() const { return m_crossRight; }
    void setCrossRight(int right);

    // The caption as painted now: whole, or elided where it does not fit.
    QString shownCaption() const;

Q_SIGNALS:
    void clicked(NSCollectionItemTagInTaskMVC *item);
    void removeClicked(NSCollectionItemTagInTaskMVC *item);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    struct Caption
    {
        int iconLeft = 0;
        QRect rect;
        QString text;
    };
    // Where the picture and the caption go, beside the cross while it shows.
    Caption captionLayout() const;
    void slideCross(bool in);
    void placeCross();

    TagsItemsTaskMVCPtr m_item;
    std::optional<TaskPanelAction> m_action;
    bool m_merkButtonTargeting = false;
    bool m_crossShown = false;
    bool m_pressed = false;
    int m_crossRight = 0;
    int m_maximumItemWidth = QWIDGETSIZE_MAX;
    MSDButtonWithUid *m_closeButton = nullptr;
    QPointer<QPropertyAnimation> m_slide;
};

} // namespace velmora
