#pragma once

#include <QColor>
#include <QString>

namespace velmora {

// The interface's named colours. Each is looked up by its own name in the program's colour
// catalogue on first read and kept for the rest of the run; a name the catalogue lacks gives the
// window background colour of the application palette, so a missing entry shows as "no colour"
// instead of a loud one. The program's orange and colours stored as hex text are ColorUtils'.
//
// Thread: any (each colour is resolved under a one-time initialisation); the fallback reads the
// application palette, so the first read belongs after the application style is installed.
class Palette
{
public:
    Palette() = delete;

    static const QColor &backgroundTaskListCell();
    static const QColor &borderTagTaskMVC();
    static const QColor &titleTagTaskMVC();
    static const QColor &titleTaskAddList();
    static const QColor &backgroundHoverMenu();
    static const QColor &backgroundTaskListTags();
    static const QColor &titleTaskListTags();
    static const QColor &titleMenuEnableItem();
    static const QColor &borderLogin();
    static const QColor &backgroundDiaryCell();
    static const QColor &selectedBackgroundCalendar();
    static const QColor &backgroundStages();
    static const QColor &goodColor();
    static const QColor &normalColor();
    static const QColor &badColor();

    // The catalogue's colour of that name; the window background colour when it has none.
    static QColor colorNamed(const QString &name);
};

} // namespace velmora
