// The files dialog of the chats and of the card's cover: it opens large enough to read, inside
// the window it belongs to, and every column of its file list shows what it holds.

#include "App/ChatWiring.h"

#include "support/EventLoop.h"
#include "support/TempDir.h"

#include <QFile>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QSplitter>
#include <QTreeView>

#include <gtest/gtest.h>

using namespace velmora;
using namespace velmora::test;

TEST(ChatFileDialog, OpensLargeEnoughToReadItsPlacesAndColumns)
{
    struct Row
    {
        const char *name;
        QSize window;
        bool picturesOnly;
    };
    const Row rows[] = {
        { "attachments, a large window", QSize(1600, 1000), false },
        { "a cover picture, a large window", QSize(1600, 1000), true },
        // A small window: the dialog stays inside it.
        { "attachments, a small window", QSize(700, 480), false },
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        TempDir dir;
        for (const char *name : { "Quarterly report for the board.pdf", "Site photo 14.png" }) {
            QFile f(dir.filePath(QString::fromLatin1(name)));
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write("contents");
        }
        QWidget window;
        window.setAttribute(Qt::WA_DontShowOnScreen, true);
        window.resize(row.window);
        window.show();
        ChatWiring::chooseFiles(&window, row.picturesOnly, [](const QStringList &) {});
        QFileDialog *dialog = window.findChild<QFileDialog *>();
        ASSERT_TRUE(dialog);
        dialog->setDirectory(dir.path());
        auto *details = dialog->findChild<QTreeView *>(QStringLiteral("treeView"));
        ASSERT_TRUE(details);
        dialog->setViewMode(QFileDialog::Detail);
        ASSERT_TRUE(waitUntil([&] { return details->model()->rowCount(details->rootIndex()) >= 1; }));
        drainEvents();

        if (row.window.width() >= 1200) {
            EXPECT_GE(dialog->width(), 860) << "Qt's own opens at 630 x 412";
            EXPECT_GE(dialog->height(), 540);
        }
        EXPECT_LE(dialog->width(), row.window.width());
        EXPECT_LE(dialog->height(), row.window.height());
        // Each column is as wide as what it shows: the size, the type and the date in full.
        QHeaderView *header = details->header();
        for (int column = 1; column < header->count(); ++column) {
            if (header->isSectionHidden(column))
                continue;
            SCOPED_TRACE(column);
            EXPECT_GE(header->sectionSize(column), static_cast<QAbstractItemView *>(details)->sizeHintForColumn(column));
            EXPECT_GE(header->sectionSize(column), header->sectionSizeHint(column));
        }
        if (row.window.width() >= 1200) {
            EXPECT_GE(header->sectionSize(0), static_cast<QAbstractItemView *>(details)->sizeHintForColumn(0)) << "the names in full";
            const auto *places = dialog->findChild<QSplitter *>(QStringLiteral("splitter"));
            ASSERT_TRUE(places);
            EXPECT_GE(places->sizes().value(0), 160) << "the places beside the list in full";
        }
        dialog->reject();
        drainEvents();
    }
}
