/*
 * Wraps SQLite's default file layer in one registered as the new default, passing every call
 * through except where the chosen fault fires. install() stores the fault and marker in one
 * process-wide FaultState and registers the wrapper on its first call only. xOpen tags each file
 * as the new database and as the main database or not, and xWrite, xTruncate and xClose read those
 * tags with the shared state to fail with SQLITE_FULL or end the process with kKilledStatus. The
 * real layer's file object sits directly behind each FaultyFile in the same block SQLite
 * allocates.
 */
#include "support/FaultyVfs.h"

#include <QByteArray>
#include <QDir>
#include <QFileInfo>

#include <sqlite3.h>

#include <atomic>
#include <cstring>
#include <new>

#include <unistd.h>

namespace velmora::test {

namespace {

// Shared by every open file: written by install() and read on whatever thread SQLite runs; `real`
// is the layer that was the default before the wrapper.
struct FaultState
{
    FaultyVfs::Fault fault = FaultyVfs::Fault::None;
    QByteArray marker;
    sqlite3_vfs *real = nullptr;
};

FaultState &faultState()
{
    static FaultState state;
    return state;
}

// `base` must come first so SQLite's sqlite3_file pointer can be cast to this struct; the real
// layer's file object begins right after it.
struct FaultyFile
{
    sqlite3_file base;
    sqlite3_file *real;
    bool newDatabase;
    bool mainDatabase;
    // Atomic because writes and the close may run on different threads; set once a write carrying
    // the marker reached this file.
    std::atomic<bool> wroteMarker;
};

bool isDamagedName(const QString &path)
{
    return QFileInfo(path).fileName().startsWith(QLatin1String("db.sqlite.damaged-"));
}

// A file of a database other than the damaged one, in a folder that holds a damaged file.
bool isNewDatabaseFile(const char *name)
{
    // SQLite opens some files with no name, such as temporary ones; these never count as the new
    // database.
    if (!name)
        return false;
    const QString path = QString::fromUtf8(name);
    if (isDamagedName(path))
        return false;
    const QDir folder = QFileInfo(path).absoluteDir();
    // The folder is scanned once, at open: a damaged file that appears later does not retag files
    // already open.
    return !folder.entryList({ QStringLiteral("db.sqlite.damaged-*") }, QDir::Files).isEmpty();
}

// `_exit` ends the process at once, without exit handlers, so SQLite cannot finish or close
// anything; the parent sees kKilledStatus.
[[noreturn]] void die()
{
    ::_exit(FaultyVfs::kKilledStatus);
}

FaultyFile *self(sqlite3_file *file)
{
    return reinterpret_cast<FaultyFile *>(file);
}

int xClose(sqlite3_file *file)
{
    FaultyFile *f = self(file);
    // The main database file itself must have received the marker; a journal or log file that
    // carried it does not trigger this.
    if (faultState().fault == FaultyVfs::Fault::KillAtCloseAfterWriteOf && f->mainDatabase
        && f->wroteMarker.load())
        die();
    return f->real->pMethods ? f->real->pMethods->xClose(f->real) : SQLITE_OK;
}

int xRead(sqlite3_file *file, void *buffer, int amount, sqlite3_int64 offset)
{
    return self(file)->real->pMethods->xRead(self(file)->real, buffer, amount, offset);
}

int xWrite(sqlite3_file *file, const void *buffer, int amount, sqlite3_int64 offset)
{
    FaultyFile *f = self(file);
    const FaultState &state = faultState();
    if (f->newDatabase) {
        if (state.fault == FaultyVfs::Fault::FullDiskForNewDatabase)
            return SQLITE_FULL;
        // The marker is searched within one write buffer only, and an empty marker turns the
        // search off.
        if (!state.marker.isEmpty()
            && QByteArrayView(static_cast<const char *>(buffer), amount).contains(state.marker)) {
            // Dying here comes before the real write, so the page with the marker never reaches
            // the file.
            if (state.fault == FaultyVfs::Fault::KillAtWriteOf)
                die();
            // Recorded under every fault, but only KillAtCloseAfterWriteOf reads it.
            f->wroteMarker.store(true);
        }
    }
    return f->real->pMethods->xWrite(f->real, buffer, amount, offset);
}

int xTruncate(sqlite3_file *file, sqlite3_int64 size)
{
    if (self(file)->newDatabase && faultState().fault == FaultyVfs::Fault::FullDiskForNewDatabase)
        return SQLITE_FULL;
    return self(file)->real->pMethods->xTruncate(self(file)->real, size);
}

int xSync(sqlite3_file *file, int flags)
{
    return self(file)->real->pMethods->xSync(self(file)->real, flags);
}

int xFileSize(sqlite3_file *file, sqlite3_int64 *size)
{
    return self(file)->real->pMethods->xFileSize(self(file)->real, size);
}

int xLock(sqlite3_file *file, int lock)
{
    return self(file)->real->pMethods->xLock(self(file)->real, lock);
}

int xUnlock(sqlite3_file *file, int lock)
{
    return self(file)->real->pMethods->xUnlock(self(file)->real, lock);
}

int xCheckReservedLock(sqlite3_file *file, int *out)
{
    return self(file)->real->pMethods->xCheckReservedLock(self(file)->real, out);
}

int xFileControl(sqlite3_file *file, int op, void *arg)
{
    return self(file)->real->pMethods->xFileControl(self(file)->real, op, arg);
}

int xSectorSize(sqlite3_file *file)
{
    return self(file)->real->pMethods->xSectorSize(self(file)->real);
}

int xDeviceCharacteristics(sqlite3_file *file)
{
    return self(file)->real->pMethods->xDeviceCharacteristics(self(file)->real);
}

int xShmMap(sqlite3_file *file, int page, int size, int extend, void volatile **out)
{
    return self(file)->real->pMethods->xShmMap(self(file)->real, page, size, extend, out);
}

int xShmLock(sqlite3_file *file, int offset, int n, int flags)
{
    return self(file)->real->pMethods->xShmLock(self(file)->real, offset, n, flags);
}

void xShmBarrier(sqlite3_file *file)
{
    self(file)->real->pMethods->xShmBarrier(self(file)->real);
}

int xShmUnmap(sqlite3_file *file, int deleteFlag)
{
    return self(file)->real->pMethods->xShmUnmap(self(file)->real, deleteFlag);
}

int xFetch(sqlite3_file *file, sqlite3_int64 offset, int amount, void **out)
{
    // Memory-mapped reads are not offered: every page goes through xRead and xWrite.
    static_cast<void>(file);
    static_cast<void>(offset);
    static_cast<void>(amount);
    *out = nullptr;
    return SQLITE_OK;
}

int xUnfetch(sqlite3_file *, sqlite3_int64, void *)
{
    return SQLITE_OK;
}

// Version 3 lets SQLite call the shared-memory and fetch methods; the entries must stay in the
// order of sqlite3_io_methods' fields.
const sqlite3_io_methods kFaultyMethods = {
    3,
    xClose,
    xRead,
    xWrite,
    xTruncate,
    xSync,
    xFileSize,
    xLock,
    xUnlock,
    xCheckReservedLock,
    xFileControl,
    xSectorSize,
    xDeviceCharacteristics,
    xShmMap,
    xShmLock,
    xShmBarrier,
    xShmUnmap,
    xFetch,
    xUnfetch,
};

int xOpen(sqlite3_vfs *vfs, const char *name, sqlite3_file *file, int flags, int *outFlags)
{
    sqlite3_vfs *real = faultState().real;
    FaultyFile *f = self(file);
    // f + 1 is the first byte past this struct, where install() reserved room for the real layer's
    // file through szOsFile.
    f->real = reinterpret_cast<sqlite3_file *>(f + 1);
    f->newDatabase = isNewDatabaseFile(name);
    f->mainDatabase = (flags & SQLITE_OPEN_MAIN_DB) != 0;
    // SQLite hands over raw memory, so placement new starts the atomic's lifetime before anything
    // reads it.
    new (&f->wroteMarker) std::atomic<bool>(false);
    // Ending the process before the real open means this open never creates the new database file.
    if (f->newDatabase && f->mainDatabase
        && faultState().fault == FaultyVfs::Fault::KillAtNewDatabase)
        die();
    static_cast<void>(vfs);
    const int rc = real->xOpen(real, name, f->real, flags, outFlags);
    // Even a failed open is closed through these methods (SQLite calls xClose when pMethods is
    // set), so they are set only when the real file is open.
    f->base.pMethods = f->real->pMethods ? &kFaultyMethods : nullptr;
    return rc;
}

int xDelete(sqlite3_vfs *, const char *name, int syncDir)
{
    // VFS-level calls ignore the wrapper pointer they receive and go to the real layer saved by
    // install().
    return faultState().real->xDelete(faultState().real, name, syncDir);
}

int xAccess(sqlite3_vfs *, const char *name, int flags, int *out)
{
    return faultState().real->xAccess(faultState().real, name, flags, out);
}

int xFullPathname(sqlite3_vfs *, const char *name, int size, char *out)
{
    return faultState().real->xFullPathname(faultState().real, name, size, out);
}

void *xDlOpen(sqlite3_vfs *, const char *name)
{
    return faultState().real->xDlOpen(faultState().real, name);
}

void xDlError(sqlite3_vfs *, int size, char *out)
{
    faultState().real->xDlError(faultState().real, size, out);
}

void (*xDlSym(sqlite3_vfs *, void *handle, const char *symbol))(void)
{
    return faultState().real->xDlSym(faultState().real, handle, symbol);
}

void xDlClose(sqlite3_vfs *, void *handle)
{
    faultState().real->xDlClose(faultState().real, handle);
}

int xRandomness(sqlite3_vfs *, int size, char *out)
{
    return faultState().real->xRandomness(faultState().real, size, out);
}

int xSleep(sqlite3_vfs *, int microseconds)
{
    return faultState().real->xSleep(faultState().real, microseconds);
}

int xCurrentTime(sqlite3_vfs *, double *out)
{
    return faultState().real->xCurrentTime(faultState().real, out);
}

int xGetLastError(sqlite3_vfs *, int size, char *out)
{
    return faultState().real->xGetLastError(faultState().real, size, out);
}

int xCurrentTimeInt64(sqlite3_vfs *, sqlite3_int64 *out)
{
    return faultState().real->xCurrentTimeInt64(faultState().real, out);
}

} // namespace

void FaultyVfs::install(Fault fault, const QByteArray &marker)
{
    FaultState &state = faultState();
    // Fault and marker change on every call, including for files already open, since each method
    // reads the state when it runs.
    state.fault = fault;
    state.marker = marker;
    if (state.real)
        return;
    // The library must be initialised for sqlite3_vfs_find; with a null name it returns the
    // current default, saved before the wrapper replaces it.
    sqlite3_initialize();
    state.real = sqlite3_vfs_find(nullptr);
    // Static because SQLite keeps this pointer after registration, so the struct must outlive the
    // call.
    static sqlite3_vfs vfs;
    std::memset(&vfs, 0, sizeof vfs);
    // Version 2 covers xCurrentTimeInt64, the last method set here; the memset leaves every later
    // field zero.
    vfs.iVersion = 2;
    // If the real layer needs, say, 120 bytes per file, each open gets sizeof(FaultyFile) + 120,
    // so the real object fits behind the wrapper.
    vfs.szOsFile = int(sizeof(FaultyFile)) + state.real->szOsFile;
    vfs.mxPathname = state.real->mxPathname;
    vfs.zName = "velmora-faulty";
    vfs.xOpen = xOpen;
    vfs.xDelete = xDelete;
    vfs.xAccess = xAccess;
    vfs.xFullPathname = xFullPathname;
    vfs.xDlOpen = xDlOpen;
    vfs.xDlError = xDlError;
    vfs.xDlSym = xDlSym;
    vfs.xDlClose = xDlClose;
    vfs.xRandomness = xRandomness;
    vfs.xSleep = xSleep;
    vfs.xCurrentTime = xCurrentTime;
    vfs.xGetLastError = xGetLastError;
    vfs.xCurrentTimeInt64 = xCurrentTimeInt64;
    // The second argument 1 makes the wrapper the default, so every later open that names no VFS
    // goes through it.
    sqlite3_vfs_register(&vfs, 1);
}

FaultyVfs::Fault FaultyVfs::faultNamed(const QString &name)
{
    // Names must match exactly, case included; anything else, an empty name too, gives None, so
    // that process runs without a fault.
    if (name == QLatin1String("killAtNewDatabase"))
        return Fault::KillAtNewDatabase;
    if (name == QLatin1String("fullDiskForNewDatabase"))
        return Fault::FullDiskForNewDatabase;
    if (name == QLatin1String("killAtWriteOf"))
        return Fault::KillAtWriteOf;
    if (name == QLatin1String("killAtCloseAfterWriteOf"))
        return Fault::KillAtCloseAfterWriteOf;
    return Fault::None;
}

} // namespace velmora::test
