#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <optional>

namespace velmora {

class MSDCustomTextField;
class SDTaskListView;

// Edits one row's title in place: a text field laid over the row's title that follows the row
// while the outline scrolls. Return and leaving the field end the edit with its text, Escape
// cancels it. The field reports straight to the screen (no item-view editor in between eats
// Return, Escape or the loss of focus).
//
// GUI thread.
class TaskListTitleEditor : public QObject
{
    Q_OBJECT

public:
    explicit TaskListTitleEditor(SDTaskListView &view);

    std::function<void(const QString &uid, const QString &text)> onEnd;
    std::function<void(const QString &uid)> onCancel;

    // Starts editing the row of `uid` with `text`; false when the row is not shown.
    bool begin(const QString &uid, const QString &text);
    // Ends without reporting (the row went away).
    void abandon();
    const std::optional<QString> &editingUid() const { return m_uid; }
    MSDCustomTextField *field() const { return m_field; }
    // Lays the field over the row again (after scrolling or a rebuild).
    void follow();

private:
    void finish(bool cancelled);

    SDTaskListView &m_view;
    MSDCustomTextField *m_field;
    std::optional<QString> m_uid;
    bool m_finishing = false;
};

} // namespace velmora
