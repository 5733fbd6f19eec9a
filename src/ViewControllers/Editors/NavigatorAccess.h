#pragma once

#include <QString>

#include <optional>

class QObject;
class QWidget;

namespace velmora {

class SDViewControllerWithPopover;

// What the editors need of the navigator, which is built later: showing an editor in its
// 250 × 300 popover, opening and expanding rows, reloading, and the row whose context menu is
// open. The navigator implements it; tests record the calls.
class NavigatorAccess
{
public:
    virtual ~NavigatorAccess() = default;
    // Shows `vc` in a new popover to the right of `sender`, stored in the editor's `popover`.
    virtual void showPopoverVC(SDViewControllerWithPopover &vc, QWidget *sender) = 0;
    // Selects the row of the record with this uid (showing its list or board).
    virtual void openRow(const QString &uid) = 0;
    // Expands the row at this index (the parent of a new child).
    virtual void expandRow(int row) = 0;
    virtual void reload() = 0;
    // The row whose context menu is open, if any.
    virtual std::optional<int> selectedRowMenu() const = 0;
    // The object that lives exactly as long as the navigator. Calls made into the navigator
    // later (a saved board opens a moment after its editor closed) are tied to it, as their
    // timer's or connection's context, so they end with the navigator instead of reaching a
    // navigator that was replaced meanwhile.
    virtual QObject *callbackContext() = 0;
};

} // namespace velmora
