#pragma once

#include "Controls/MSDCustomView.h"
#include "Controls/TypingSession.h"

#include <functional>
#include <memory>

namespace velmora {

class InlineTaskCellData;
class MSDWrappingTextField;
class SDTaskListDataSource;

// The always-present row above the outline where a new task is typed: Return saves the typed
// name as a new task and empties the field, Escape throws the text away, leaving the field with
// text in it also saves, and Down with tasks in the list moves to the list's first row. The row
// grows with a name that wraps. It only collects the text; its model object (InlineTaskCellData) creates the task.
//
// The name is typed for the list shown when the typing began: another list shown meanwhile (a
// link, a reminder) ends it first, and the task goes to the list it was typed for.
//
// GUI thread.
class InlineCellView : public MSDCustomView
{
    Q_OBJECT

public:
    explicit InlineCellView(QWidget *parent = nullptr);
    ~InlineCellView() override;

    InlineTaskCellData *inlineTaskCellData = nullptr;
    MSDWrappingTextField *textField() const { return m_field; }

    // Whether the list below has rows, and how to give the first one the keyboard.
    std::function<bool()> listHasRows;
    std::function<void()> selectFirstRow;

    // The list the row adds to now: a name typed for another one is saved there first.
    void showList(const std::shared_ptr<SDTaskListDataSource> &list);
    // Takes the field's text, empties the field and saves the text when it is not empty.
    void saveTaskAction(TypingSession::Cause cause = TypingSession::Cause::Return);
    // Empties the field and lets the keyboard go.
    void clear();
    // Puts text back into the field: a name refused that nobody keeps to write again is not lost.
    // False when the field holds the next name already: what is typed there stays.
    bool restoreText(const QString &text);

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // The row as tall as the wrapped name needs, never below its one-line height.
    void fitHeight();

    MSDWrappingTextField *m_field;
    TypingSession m_typing;
    // The list shown and its key for the typing session; the list typed for.
    std::shared_ptr<SDTaskListDataSource> m_shownList;
    quint64 m_listSerial = 0;
    std::shared_ptr<SDTaskListDataSource> m_typedFor;
};

} // namespace velmora
