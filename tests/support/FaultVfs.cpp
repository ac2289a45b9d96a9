/*
 * Wraps the default SQLite VFS so tests can make file operations fail on demand. Every file SQLite
 * opens through it is a FaultFile, whose wrapped real file sits in the same block right after it;
 * each method forwards to that real file. Creating opens, writes, syncs, truncations and deletes
 * of counted files first pass through Fails. Fails numbers them in the process-wide Faults state
 * and decides, under its mutex, whether each one fails. The FaultVfs methods only set or read that
 * state, and g_real is set by Install, which is also what registers the VFS.
 */
#include "FaultVfs.h"

#include <QByteArray>

#include <sqlite3.h>

#include <algorithm>
#include <cstring>
#include <mutex>

namespace qbk::test {

namespace {

struct Faults {
    std::mutex mutex;
    QByteArray prefix;
    int points = 0;
    int failAt = -1;
    FaultVfs::Fault fault = FaultVfs::Fault::Once;
    std::int64_t byteBudget = -1;   // < 0: unlimited
    bool failSyncs = false;
    // Set by the first fault of any kind and kept until Reset, so injectedPoint records the
    // earliest one.
    bool injected = false;
    FaultVfs::Point injectedPoint = FaultVfs::Point::Write;
};

Faults& State()
{
    static Faults faults;
    return faults;
}

sqlite3_vfs* g_real = nullptr;

// base must come first so SQLite's sqlite3_file pointer can be cast to FaultFile. counted is
// decided once, at open, from the path.
struct FaultFile {
    sqlite3_file base;
    sqlite3_file* real;
    bool counted;
};

bool Counted(const char* path)
{
    Faults& f = State();
    std::lock_guard lock(f.mutex);
    // A null path, as SQLite gives for temporary files, is never counted; an empty prefix counts
    // every named file.
    return path && (f.prefix.isEmpty() || std::strncmp(path, f.prefix.constData(), size_t(f.prefix.size())) == 0);
}

// Counts one fault point and tells whether it fails.
bool Fails(FaultVfs::Point point)
{
    Faults& f = State();
    std::lock_guard lock(f.mutex);
    // The number is taken before the increment, so the first point is 0. With FailAt(2, DiskFull),
    // points 0 and 1 pass and point 2 fails whatever its kind. After that every write fails, while
    // syncs, truncates and deletes pass. FailSyncs fails each sync regardless of its number.
    const int number = f.points++;
    const bool diskFull = f.fault == FaultVfs::Fault::DiskFull && point == FaultVfs::Point::Write;
    const bool fails = (f.failAt >= 0 && (number == f.failAt || (diskFull && number > f.failAt)))
        || (point == FaultVfs::Point::Sync && f.failSyncs);
    if (fails && !f.injected) {
        f.injected = true;
        f.injectedPoint = point;
    }
    return fails;
}

FaultFile* Of(sqlite3_file* file)
{
    return reinterpret_cast<FaultFile*>(file);
}

int Close(sqlite3_file* file)
{
    // The real file's pMethods stays null when its own open failed, and then there is nothing to
    // close.
    const int rc = Of(file)->real->pMethods ? Of(file)->real->pMethods->xClose(Of(file)->real) : SQLITE_OK;
    return rc;
}

int Read(sqlite3_file* file, void* buffer, int amount, sqlite3_int64 offset)
{
    return Of(file)->real->pMethods->xRead(Of(file)->real, buffer, amount, offset);
}

int Write(sqlite3_file* file, const void* buffer, int amount, sqlite3_int64 offset)
{
    FaultFile* f = Of(file);
    if (f->counted) {
        Faults& state = State();
        // The byte budget is applied before Fails, so a write over budget still counts as a fault
        // point. With 100 bytes left, a 4096-byte write writes 100, leaves the budget at 0 and
        // returns SQLITE_FULL. Every later write then writes nothing and fails too.
        int allowed = amount;
        {
            std::lock_guard lock(state.mutex);
            if (state.byteBudget >= 0) {
                allowed = int(std::min<std::int64_t>(amount, state.byteBudget));
                state.byteBudget -= allowed;
                if (allowed < amount && !state.injected) {
                    state.injected = true;
                    state.injectedPoint = FaultVfs::Point::Write;
                }
            }
        }
        if (Fails(FaultVfs::Point::Write)) {
            bool ioError = false;
            {
                std::lock_guard lock(state.mutex);
                ioError = state.fault == FaultVfs::Fault::IoErrorOnce;
            }
            if (ioError)
                return SQLITE_IOERR_WRITE;
            // A Once or DiskFull fault writes half before returning SQLITE_FULL: 4096 bytes write
            // 2048, and a 1-byte write writes none.
            allowed = std::min(allowed, amount / 2);
        }
        if (allowed < amount) {
            if (allowed > 0)
                f->real->pMethods->xWrite(f->real, buffer, allowed, offset);
            return SQLITE_FULL;
        }
    }
    return f->real->pMethods->xWrite(f->real, buffer, amount, offset);
}

int Truncate(sqlite3_file* file, sqlite3_int64 size)
{
    if (Of(file)->counted && Fails(FaultVfs::Point::Truncate))
        return SQLITE_IOERR_TRUNCATE;
    return Of(file)->real->pMethods->xTruncate(Of(file)->real, size);
}

int Sync(sqlite3_file* file, int flags)
{
    if (Of(file)->counted && Fails(FaultVfs::Point::Sync))
        return SQLITE_IOERR_FSYNC;
    return Of(file)->real->pMethods->xSync(Of(file)->real, flags);
}

int FileSize(sqlite3_file* file, sqlite3_int64* size)
{
    return Of(file)->real->pMethods->xFileSize(Of(file)->real, size);
}

int Lock(sqlite3_file* file, int level)
{
    return Of(file)->real->pMethods->xLock(Of(file)->real, level);
}

int Unlock(sqlite3_file* file, int level)
{
    return Of(file)->real->pMethods->xUnlock(Of(file)->real, level);
}

int CheckReservedLock(sqlite3_file* file, int* out)
{
    return Of(file)->real->pMethods->xCheckReservedLock(Of(file)->real, out);
}

int FileControl(sqlite3_file* file, int op, void* arg)
{
    return Of(file)->real->pMethods->xFileControl(Of(file)->real, op, arg);
}

int SectorSize(sqlite3_file* file)
{
    return Of(file)->real->pMethods->xSectorSize(Of(file)->real);
}

int DeviceCharacteristics(sqlite3_file* file)
{
    return Of(file)->real->pMethods->xDeviceCharacteristics(Of(file)->real);
}

// The program keeps a rollback journal, so shared memory and memory mapping are not offered.
const sqlite3_io_methods kMethods = {
    1, Close, Read, Write, Truncate, Sync, FileSize, Lock, Unlock, CheckReservedLock, FileControl,
    SectorSize, DeviceCharacteristics, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
};

int Open(sqlite3_vfs*, const char* name, sqlite3_file* file, int flags, int* outFlags)
{
    FaultFile* f = Of(file);
    // Left null until the real open succeeds, so SQLite does not call Close on a failed open.
    f->base.pMethods = nullptr;
    // The real file lives just past the FaultFile, in the space szOsFile reserves in Install.
    f->real = reinterpret_cast<sqlite3_file*>(f + 1);
    f->real->pMethods = nullptr;
    f->counted = Counted(name);
    // Only opens that may create a file are a fault point; failing one returns SQLITE_CANTOPEN
    // before the real open runs.
    if (f->counted && (flags & SQLITE_OPEN_CREATE) && Fails(FaultVfs::Point::Open))
        return SQLITE_CANTOPEN;
    const int rc = g_real->xOpen(g_real, name, f->real, flags, outFlags);
    if (rc == SQLITE_OK)
        f->base.pMethods = &kMethods;
    return rc;
}

int Delete(sqlite3_vfs*, const char* name, int syncDir)
{
    if (Counted(name) && Fails(FaultVfs::Point::Delete))
        return SQLITE_IOERR_DELETE;
    return g_real->xDelete(g_real, name, syncDir);
}

int Access(sqlite3_vfs*, const char* name, int flags, int* out)
{
    return g_real->xAccess(g_real, name, flags, out);
}

int FullPathname(sqlite3_vfs*, const char* name, int size, char* out)
{
    return g_real->xFullPathname(g_real, name, size, out);
}

void* DlOpen(sqlite3_vfs*, const char* name)
{
    return g_real->xDlOpen(g_real, name);
}

void DlError(sqlite3_vfs*, int size, char* out)
{
    g_real->xDlError(g_real, size, out);
}

void (*DlSym(sqlite3_vfs*, void* handle, const char* symbol))(void)
{
    return g_real->xDlSym(g_real, handle, symbol);
}

void DlClose(sqlite3_vfs*, void* handle)
{
    g_real->xDlClose(g_real, handle);
}

int Randomness(sqlite3_vfs*, int size, char* out)
{
    return g_real->xRandomness(g_real, size, out);
}

int Sleep(sqlite3_vfs*, int microseconds)
{
    return g_real->xSleep(g_real, microseconds);
}

int CurrentTime(sqlite3_vfs*, double* out)
{
    return g_real->xCurrentTime(g_real, out);
}

int GetLastError(sqlite3_vfs*, int size, char* out)
{
    // A VFS may leave xGetLastError unset, so it is checked before the call.
    return g_real->xGetLastError ? g_real->xGetLastError(g_real, size, out) : 0;
}

int CurrentTimeInt64(sqlite3_vfs*, sqlite3_int64* out)
{
    return g_real->xCurrentTimeInt64(g_real, out);
}

} // namespace

FaultVfs& FaultVfs::Install()
{
    // The lambda runs once per process; vfs is static because SQLite keeps the pointer after
    // registration.
    static FaultVfs* installed = [] {
        sqlite3_initialize();
        g_real = sqlite3_vfs_find(nullptr);
        static sqlite3_vfs vfs{};
        // Version 2 adds xCurrentTimeInt64 but not the system call hooks, which stay unset.
        vfs.iVersion = 2;
        vfs.szOsFile = int(sizeof(FaultFile)) + g_real->szOsFile;
        vfs.mxPathname = g_real->mxPathname;
        vfs.zName = "qbk-fault";
        vfs.xOpen = Open;
        vfs.xDelete = Delete;
        vfs.xAccess = Access;
        vfs.xFullPathname = FullPathname;
        vfs.xDlOpen = DlOpen;
        vfs.xDlError = DlError;
        vfs.xDlSym = DlSym;
        vfs.xDlClose = DlClose;
        vfs.xRandomness = Randomness;
        vfs.xSleep = Sleep;
        vfs.xCurrentTime = CurrentTime;
        vfs.xGetLastError = GetLastError;
        vfs.xCurrentTimeInt64 = CurrentTimeInt64;
        // The second argument makes this the default VFS, so connections that name none use it.
        sqlite3_vfs_register(&vfs, 1);
        return new FaultVfs;
    }();
    // Every Install disarms faults and zeroes the counters, so each test starts clean; the LimitTo
    // prefix is kept.
    installed->Reset();
    return *installed;
}

void FaultVfs::FailAt(int n, Fault fault)
{
    Faults& f = State();
    std::lock_guard lock(f.mutex);
    f.failAt = n;
    f.fault = fault;
}

void FaultVfs::FailWritesAfterBytes(std::int64_t bytes)
{
    Faults& f = State();
    std::lock_guard lock(f.mutex);
    f.byteBudget = bytes;
}

void FaultVfs::FailSyncs()
{
    Faults& f = State();
    std::lock_guard lock(f.mutex);
    f.failSyncs = true;
}

void FaultVfs::Reset()
{
    Faults& f = State();
    std::lock_guard lock(f.mutex);
    f.points = 0;
    f.failAt = -1;
    f.fault = FaultVfs::Fault::Once;
    f.byteBudget = -1;
    f.failSyncs = false;
    // Neither the prefix nor injectedPoint is cleared here; injected stays false until a new fault
    // sets both again.
    f.injected = false;
}

int FaultVfs::PointsSeen() const
{
    Faults& f = State();
    std::lock_guard lock(f.mutex);
    return f.points;
}

bool FaultVfs::Injected() const
{
    Faults& f = State();
    std::lock_guard lock(f.mutex);
    return f.injected;
}

FaultVfs::Point FaultVfs::InjectedPoint() const
{
    Faults& f = State();
    std::lock_guard lock(f.mutex);
    return f.injectedPoint;
}

void FaultVfs::LimitTo(const QString& pathPrefix)
{
    Faults& f = State();
    std::lock_guard lock(f.mutex);
    f.prefix = pathPrefix.toUtf8();
}

const char* PointName(FaultVfs::Point point)
{
    switch (point) {
    case FaultVfs::Point::Open: return "open";
    case FaultVfs::Point::Write: return "write";
    case FaultVfs::Point::Sync: return "sync";
    case FaultVfs::Point::Truncate: return "truncate";
    case FaultVfs::Point::Delete: return "delete";
    }
    // Reached for a value outside the enum.
    return "?";
}

} // namespace qbk::test
