/*
 * Prints outline rows as the screen draws them: print lays out each Line at the page width less
 * its indent, paints it through the cell view and starts a new page when the next row does not
 * fit. printWithDialog lets the user adjust the one shared printer and then prints on it, so paper
 * and orientation choices carry over to the next call.
 */
#include "ViewControllers/TaskList/TaskListPrinter.h"

#include "Core/Database/GuiThreadGuard.h"
#include "ViewControllers/TaskList/MSDTaskListCellView.h"
#include "ViewControllers/TaskList/TaskListConstants.h"
#include "ViewControllers/TaskList/TaskListRow.h"

#include <QPageLayout>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>

namespace velmora {

QPrinter &TaskListPrinter::sharedPrinter()
{
    static QPrinter printer(QPrinter::HighResolution);
    // Landscape is set only on the first call; later calls keep whatever the dialog changed.
    static const bool landscape = [] {
        printer.setPageOrientation(QPageLayout::Landscape);
        return true;
    }();
    Q_UNUSED(landscape);
    return printer;
}

int TaskListPrinter::print(QPrinter &printer, const std::vector<Line> &lines)
{
    QPainter painter;
    // Returns 0 only when painting cannot begin; an empty list still counts one page.
    if (!painter.begin(&printer))
        return 0;
    // Logical points on the page: rows are laid out as on screen at the page's width.
    const QRectF page = printer.pageLayout().paintRectPoints();
    // Painting is done in points: at 600 dpi the scale is 600 / 72 ≈ 8.33 device pixels per point.
    const qreal scale = printer.resolution() / 72.0;
    painter.scale(scale, scale);
    int pages = 1;
    qreal y = 0;
    for (const Line &line : lines) {
        if (!line.row)
            continue;
        // A level-0 row is already indented one step.
        const qreal indent = TaskListConstants::kIndentation * (line.level + 1);
        const qreal width = page.width() - indent;
        const int height = TaskRowLayout::height(*line.row, width);
        // The y > 0 test keeps a row taller than the page on the page where it starts, instead of
        // opening an empty page before it.
        if (y > 0 && y + height > page.height()) {
            printer.newPage();
            ++pages;
            y = 0;
        }
        MSDTaskListCellView::paintRow(
            painter, *line.row, QRectF(indent, y, width, height), false, false, true);
        y += height;
    }
    painter.end();
    return pages;
}

void TaskListPrinter::printWithDialog(const std::vector<Line> &lines, QWidget *parent)
{
    QPrinter &printer = sharedPrinter();
    QPrintDialog dialog(&printer, parent);
    dialog.setOption(QAbstractPrintDialog::PrintToFile, true);
    dialog.setOption(QAbstractPrintDialog::PrintShowPageSize, true);
    const GuiThreadGuard::PersonsTurn choosing;
    if (dialog.exec() == QDialog::Accepted)
        print(printer, lines);
}

} // namespace velmora
