#pragma once

#include "Controls/MSDCustomView.h"

#include <functional>

namespace velmora {

class InlineTaskCellData;
class MSDWrappingTextField;

// The always-present row above the outline where a new task is typed: Return saves the typed
// name as a new task and empties the field, Escape throws the text away, leaving the field with
// text in it also saves, and Down with tasks in the list moves to the list's first row. The row
// grows with a name that wraps. It only collects the text; its model object (InlineTaskCellData) creates the task.
//
// GUI thread.
class InlineCellView : public MSDCustomView
{
    Q_OBJECT

public:
    explicit InlineCellView(QWidget *parent = nullptr);

    InlineTaskCellData *inlineTaskCellData = nullptr;
    MSDWrappingTextField *textField() const { return m_field; }

    // Whether the list below has rows, and how to give the first one the keyboard.
    std::function<bool()> listHasRows;
    std::function<void()> selectFirstRow;

    // Takes the field's text, empties the field and saves the text when it is not empty.
    void saveTaskAction();
    // Empties the field and lets the keyboard go.
    void clear();
    // Puts text back into the field (a save that failed keeps what was typed).
    void restoreText(const QString &text);
    // Empties the field when it still shows `text` (the task it names was stored meanwhile).
    void clearIfShowing(const QString &text);

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // The row as tall as the wrapped name needs, never below its one-line height.
    void fitHeight();

    MSDWrappingTextField *m_field;
};

} // namespace velmora
