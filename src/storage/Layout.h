#pragma once

#include <QString>
#include <QStringList>

#include "Engine.h"

namespace qbk {

// The four statements that make a new notebook, in their order.
const QStringList& NotebookCreationStatements();

// A new, empty notebook of the current layout at path. It is made under a temporary name
// beside path, synced, and renamed into place only when whole, never over a file that stands
// there; on any failure nothing is left behind (throws Error).
void CreateNotebookFile(const QString& path, const QString& dbPassword);

// Whether the file opens with that database password. Any failure reads as false; nothing is
// changed in the file but the playing back of a journal left by a crash.
bool TryConnect(const QString& path, const QString& dbPassword);

// Whether the three tables of a notebook are in the open file.
bool HasNotebookTables(Connection& connection);

// The query texts of the layout. Every value spliced in is a hexadecimal string.
QString TextRowQuery(const QString& pageName);
QString FileRowsQuery(const QString& pageName);

} // namespace qbk
