#pragma once

#include <QString>

#include <functional>

namespace qbk {

class Connection;

// Rewrites the notebook at path compacted, under targetDbPassword. The compacted copy is
// written beside the notebook, synced, checked to open with the target password, and only
// then renamed over the notebook. Returns false, with the notebook untouched and the copy
// removed, on any failure. No connection may be open on the file.
bool CompactNotebookFile(const QString& path, const QString& sourceDbPassword, const QString& targetDbPassword);

// The same, with a step of the caller's on the copy (given its path) before the copy is synced
// and checked; throws what failed (EngineError from the engine, Error otherwise), with the
// notebook untouched and the copy removed. Connections may read the notebook meanwhile; once
// it is replaced they still see the old file, so they must be closed.
void RewriteNotebookFile(const QString& path, const QString& sourceDbPassword, const QString& targetDbPassword,
                         const std::function<void(const QString& copy)>& prepare = {});

// Writes the database that source reads (under targetDbPassword) as a new notebook file at
// path, through a copy beside it that is synced, checked and renamed over whatever stands at
// path. Serves when the file source was opened on is gone. Throws what failed, leaving no copy.
void WriteNotebookFileFrom(Connection& source, const QString& path, const QString& targetDbPassword);

// Puts a finished notebook file in place: syncs it, checks that it opens with dbPassword and
// passes the engine's check, and renames it to path, over a file that stands there only when
// replace is true (that file's permissions are kept); the folder is synced after. Throws Error
// saying what failed, leaving the finished file where it is.
void PlaceNotebookFile(const QString& finished, const QString& path, const QString& dbPassword, bool replace);

// Replaces target by a copy of source through a new file renamed into place; false when the
// two are one file or anything fails (the target is then as it was).
bool CopyFileSafely(const QString& source, const QString& target);

// Writes data to path through a new file renamed into place, keeping the permissions of a
// file that stood there. Throws Error on failure; the old file is then untouched.
void WriteFileSafely(const QString& path, const QByteArray& data);

} // namespace qbk
