#pragma once

#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

namespace velmora {

// The small window popup menus and editors are shown in: frameless, translucent, rounded
// (radius 7), placed 8 pixels below the point it is shown at (above it when the screen has no
// room below), over a transient parent window. It closes on Escape and, for menus, on a click
// outside (a click on the control that opened it closes it without reopening it); every close
// is reported through `closed` and `onClosed`.
//
// An editor that opens dialogs of its own uses the Editor kind: a frameless tool window that
// closes when the program's focus goes elsewhere, but stays open while one of its own dialogs
// is up (a popup window would be dismissed by any dialog).
//
// GUI thread only.
class MSDPopover : public QWidget
{
    Q_OBJECT

public:
    enum class Kind { Menu, Editor };

    static constexpr int cornerRadius = 7;
    static constexpr int anchorDistance = 8;
    static constexpr int margin = 1;

    // `content` becomes the popover's child; `window` is the window it floats over.
    MSDPopover(QWidget *content, QWidget *window, Kind kind = Kind::Menu);

    QWidget *contentViewController() const { return m_content; }
    Kind kind() const { return m_kind; }
    bool isShown() const { return isVisible(); }

    // Closes the popover when shown; otherwise shows it at `location` (the origin of `view`'s
    // frame when none), a point in `sender`'s coordinates, and gives it the keyboard.
    void showOrClose(QWidget *sender, QWidget *window, QWidget *view,
        std::optional<QPoint> location = std::nullopt);
    // Shows it at a point on the screen.
    void showAt(QPoint globalAnchor);
    // Shows it on the right of `globalAnchor` (a rectangle on the screen), its top level with
    // the anchor's, kept inside its window: moved up when it would run past the window's bottom,
    // onto the anchor's left when there is no room on its right.
    void showBeside(const QRect &globalAnchor);
    // Closes it, reporting `sender` as the reason (none for Escape or a click outside).
    void closePopover(QObject *sender = nullptr);
    // Resizes the window around content of this size without moving its top-left corner.
    void setContentSize(QSize size);

    // Where a popover of `size` goes for a point on a screen with available area `screen`.
    static QRect placement(QPoint anchor, QSize size, const QRect &screen);
    // Where a popover of `size` shown beside `anchor` goes, inside `window` (the area of the
    // window it floats over) and always inside `screen`; a popover larger than the window
    // keeps to the screen alone.
    static QRect placementBeside(const QRect &anchor, QSize size, const QRect &window,
        const QRect &screen);

    // Runs after every close, with the sender passed to closePopover (or none).
    std::function<void(QObject *sender)> onClosed;

Q_SIGNALS:
    void closed();

protected:
    void paintEvent(QPaintEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    bool event(QEvent *event) override;

private:
    void closeIfFocusLeftUs();
    // The content laid out at its size; the window's size around it.
    QSize preparedSize();
    static QRect availableAround(QPoint globalPoint, QSize fallback);
    void present();

    QPointer<QWidget> m_content;
    Kind m_kind;
    QPointer<QObject> m_closingSender;
};

} // namespace velmora
