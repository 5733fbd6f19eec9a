#include "MenuFit.h"

#include "ScreenshotHarness.h"

#include "Controls/MSDMenuContainer.h"
#include "Controls/SDMenuRowView.h"

#include <QAction>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QRect>
#include <QWidget>

#include <utility>
#include <vector>

namespace velmora::test {

namespace {

constexpr int kRoom = 200;
// The rows' right border and frame are left out: they move with the width.
constexpr int kRightEdge = 4;
// The title line of a kit menu row; a text field or chips below it widen with the menu.
constexpr int kKitTitleLine = 26;

// The text rows of a menu: their titles and rectangles.
std::vector<std::pair<QString, QRect>> textRows(QWidget &menu)
{
    std::vector<std::pair<QString, QRect>> rows;
    if (auto *qmenu = qobject_cast<QMenu *>(&menu)) {
        for (QAction *action : qmenu->actions())
            if (action->isVisible() && !action->isSeparator() && !action->text().isEmpty())
                rows.emplace_back(action->text(), qmenu->actionGeometry(action));
    } else if (auto *kit = qobject_cast<MSDMenuContainer *>(&menu)) {
        for (SDMenuRowView *row : kit->rows())
            if (!row->l_title()->isHidden() && !row->l_title()->text().isEmpty()) {
                QRect line = row->geometry();
                line.setHeight(std::min(line.height(), kKitTitleLine));
                rows.emplace_back(row->l_title()->text(), line);
            }
    }
    return rows;
}

} // namespace

QStringList menuTextsCutOff(const std::function<std::unique_ptr<QWidget>()> &makeMenu)
{
    std::unique_ptr<QWidget> tight = makeMenu();
    const QSize size = tight->sizeHint();
    const QImage painted = renderWidget(*tight, size);

    std::unique_ptr<QWidget> roomy = makeMenu();
    QSize roomySize = size + QSize(kRoom, 0);
    if (auto *qmenu = qobject_cast<QMenu *>(roomy.get())) {
        // A menu lays its rows out at the width its contents need: the minimum gives them room.
        qmenu->setMinimumWidth(roomySize.width());
        roomySize = qmenu->sizeHint();
    }
    const QImage withRoom = renderWidget(*roomy, roomySize);

    QStringList cut;
    for (const auto &[title, rect] : textRows(*tight)) {
        const int right = std::min(rect.right(), size.width() - 1 - kRightEdge);
        const int bottom = std::min(rect.bottom(), size.height() - 1);
        bool differs = false;
        for (int y = std::max(rect.top(), 0); y <= bottom && !differs; ++y)
            for (int x = std::max(rect.left(), 0); x <= right && !differs; ++x)
                differs = pixelAt(painted, QPoint(x, y)) != pixelAt(withRoom, QPoint(x, y));
        if (differs)
            cut << title;
    }
    return cut;
}

} // namespace velmora::test
