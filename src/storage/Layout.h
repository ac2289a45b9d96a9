#pragma once

#include <QString>
#include <QStringList>

#include "Engine.h"

#include <optional>

namespace qbk {

// The four statements that make a new notebook, in their order.
const QStringList& NotebookCreationStatements();

// A new, empty notebook of the current layout at path (throws EngineError; nothing is
// undone on failure).
void CreateNotebookFile(const QString& path, const QString& dbPassword);

// Whether the file opens with that database password. Any failure reads as false; the file
// is only read.
bool TryConnect(const QString& path, const QString& dbPassword);

// The same probe, keeping the connection it opened (for reading and writing) when it
// succeeds, so the caller need not derive the key a second time.
std::optional<Connection> TryOpen(const QString& path, const QString& dbPassword);

// The query texts of the layout. Every value spliced in is a hexadecimal string.
QString TextRowQuery(const QString& pageName);
QString FileRowsQuery(const QString& pageName);

} // namespace qbk
