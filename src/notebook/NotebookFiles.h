#pragma once

#include <QString>

// Whole notebook files: making a new one and rewriting one compacted. Both work beside the
// file and rename into place, so a failure leaves nothing half-made.
namespace qbk {

class Notebook;

// Creates a new, empty notebook at path under the user's password. It is written beside the
// path under a temporary name, synced, and renamed into place only when whole, never over a
// file that stands there; on failure nothing is left behind (throws Error).
void CreateNotebook(const QString& path, const QString& password);

// Rewrites the notebook at path compacted, under the same password. False, with the notebook
// untouched, on any failure. Nothing may hold the file open.
bool CompactNotebook(const QString& path, const QString& password);

// Writes the open notebook, as its connection reads it, as a new notebook file at path under
// the same password, over a file that stands there. This keeps a notebook whose file was
// removed while it was open. Throws Error, leaving path as it was.
void WriteNotebookCopy(Notebook& notebook, const QString& path);

} // namespace qbk
