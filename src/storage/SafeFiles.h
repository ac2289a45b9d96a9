#pragma once

#include <QString>

// The steps of writing a file so that a crash or a full disk never leaves a half-written one
// where a whole one is expected: write beside it, sync, rename into place, sync the folder.
namespace qbk {

// Flushes the file's data to the disk; false when it cannot be opened or synced.
bool SyncFile(const QString& path);

// Makes a rename or a removal in the folder of path durable. Reports nothing.
void SyncFolderOf(const QString& path);

// A name beside path that nothing uses yet: path + suffix, then path + suffix + 1, 2, ...
QString FreeNameBeside(const QString& path, const QString& suffix);

// Renames from to to, never replacing a file that stands at to; the folder is synced after.
// False (from left where it is) when to exists or the rename fails.
bool RenameWithoutReplacing(const QString& from, const QString& to);

} // namespace qbk
