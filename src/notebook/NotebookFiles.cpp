/*
 * Turns the user's password into the file key with DbPassword and hands it to the storage routines
 * that create, copy or compact a whole notebook file.
 */
#include "NotebookFiles.h"

#include "Notebook.h"

#include "storage/Compaction.h"
#include "storage/Derivations.h"
#include "storage/Layout.h"

namespace qbk {

void CreateNotebook(const QString& path, const QString& password)
{
    CreateNotebookFile(path, DbPassword(password));
}

void WriteNotebookCopy(Notebook& notebook, const QString& path)
{
    WriteNotebookFileFrom(notebook.connection(), path, DbPassword(notebook.Password()));
}

bool CompactNotebook(const QString& path, const QString& password)
{
    const QString key = DbPassword(password);
    // DbPassword runs once, and its result is passed as both key arguments.
    return CompactNotebookFile(path, key, key);
}

} // namespace qbk
