#include "support/PassingStateVfs.h"

#include <QFileInfo>

#include <sqlite3.h>

namespace velmora::test {

namespace {

// The layer's description and state outlive the object: a connection opened through it keeps
// calling into it (its companion files, its clock) after the test has let it go.
std::atomic<PassingStateVfs *> g_active { nullptr };
sqlite3_vfs *g_real = nullptr;
sqlite3_vfs g_vfs;
// The real layer's methods of a database file, and the same with the shared memory's lock
// answered here.
const sqlite3_io_methods *g_realMethods = nullptr;
sqlite3_io_methods g_passingMethods;

int passingShmLock(sqlite3_file *, int, int, int)
{
    return SQLITE_PROTOCOL;
}

int openFile(sqlite3_vfs *, const char *name, sqlite3_file *file, int flags, int *outFlags)
{
    // The file is the real layer's own (the same size), one of its methods replaced.
    const int rc = g_real->xOpen(g_real, name, file, flags, outFlags);
    PassingStateVfs *active = g_active.load();
    if (rc != SQLITE_OK || !active || file->pMethods == nullptr || !(flags & SQLITE_OPEN_MAIN_DB)
        || !name || !active->takesConnectionTo(QFileInfo(QString::fromUtf8(name)).fileName()))
        return rc;
    if (!g_realMethods) {
        g_realMethods = file->pMethods;
        g_passingMethods = *g_realMethods;
        g_passingMethods.xShmLock = passingShmLock;
    }
    if (file->pMethods == g_realMethods)
        file->pMethods = &g_passingMethods;
    return rc;
}

} // namespace

PassingStateVfs::PassingStateVfs(QString fileName, int connections)
    : m_fileName(std::move(fileName))
    , m_connections(connections)
{
    sqlite3_initialize();
    if (!g_real) {
        g_real = sqlite3_vfs_find(nullptr);
        g_vfs = *g_real;
        g_vfs.zName = "velmora-passing-state";
        g_vfs.pNext = nullptr;
        g_vfs.xOpen = openFile;
    }
    g_active.store(this);
    sqlite3_vfs_register(&g_vfs, 1);
}

PassingStateVfs::~PassingStateVfs()
{
    g_active.store(nullptr);
    sqlite3_vfs_register(g_real, 1);
}

bool PassingStateVfs::takesConnectionTo(const QString &fileName)
{
    return fileName == m_fileName && m_opened.fetch_add(1) < m_connections;
}

} // namespace velmora::test
