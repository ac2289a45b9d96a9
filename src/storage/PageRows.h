#pragma once

#include "Engine.h"

#include <QHash>
#include <QString>
#include <QStringList>

// The rows of pages in bulk, by page key (UnitKey of the name). A change to many pages reads
// or changes each table in one pass, not once per page: the tables have no index, and the
// file's schema stays as other readers expect it. Each change joins the caller's transaction.
namespace qbk {

struct StoredPage {
    int textRows = 0;          // TEXTDATA rows with the key
    bool hasDocument = false;  // one of them holds a document
    int attachments = 0;       // FILEDATA rows with the key
    bool HoldsContent() const { return hasDocument || attachments > 0; }
};

// Every key that has rows, and what they hold.
QHash<QString, StoredPage> StoredPages(Connection& connection);
// What the rows of one key hold; all zero when it has none.
StoredPage StoredPageOf(Connection& connection, const QString& key);

// Adds a text row without a document for each key.
void AddTextRows(Connection& connection, const QStringList& keys);
// Removes every text and attachment row of the keys.
void DeletePageRows(Connection& connection, const QStringList& keys);
// Gives every text and attachment row of one key the other key.
void MovePageRows(Connection& connection, const QString& from, const QString& to);

} // namespace qbk
