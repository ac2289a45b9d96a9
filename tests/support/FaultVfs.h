#pragma once

#include <QString>

#include <cstdint>

namespace qbk::test {

// A SQLite VFS for tests that wraps the default one and makes the file system fail on
// command: a full disk, a write or sync that reports an I/O error, a journal that cannot be
// created or deleted. Installed as the default VFS, so every connection the program opens
// goes through it. The faults are process-wide; tests that use them run one at a time.
//
// Every call that changes the disk (open for writing, write, sync, truncate, delete) is a
// numbered fault point, counted from 0 since the last Reset().
class FaultVfs {
public:
    enum class Point { Open, Write, Sync, Truncate, Delete };

    // Registers the VFS as the default (once) and returns it with no fault armed.
    static FaultVfs& Install();

    enum class Fault {
        // Point n fails once with the code a real failure of its kind gives: a write with
        // SQLITE_FULL after writing half its bytes, the others with their I/O error.
        Once,
        // Point n fails once with an I/O error, a write with SQLITE_IOERR_WRITE.
        IoErrorOnce,
        // The disk is full from point n on: that point fails as Once does, and so does every
        // later write, until Reset(). Syncs, truncation and deletion still work, as they do
        // on a full disk.
        DiskFull,
    };

    // Arms a fault at fault point number n, counted from 0.
    void FailAt(int n, Fault fault = Fault::Once);

    // A disk with room for `bytes` more bytes: the write that passes it writes what fits and
    // fails with SQLITE_FULL, and so does every later write until Reset().
    void FailWritesAfterBytes(std::int64_t bytes);

    // Every sync fails with SQLITE_IOERR_FSYNC.
    void FailSyncs();

    // No fault armed; counters back to 0.
    void Reset();

    // Fault points seen since Reset(); whether a fault was injected.
    int PointsSeen() const;
    bool Injected() const;
    // The kind of the point that was failed first.
    Point InjectedPoint() const;

    // Only files whose path starts with this are counted and failed (empty: all files).
    void LimitTo(const QString& pathPrefix);

private:
    FaultVfs() = default;
};

const char* PointName(FaultVfs::Point point);

} // namespace qbk::test
