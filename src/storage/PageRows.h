#pragma once

#include "Engine.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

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

// The row of each key's document: its first text row (the one every lookup by key takes).
QHash<QString, qint64> TextRowIds(Connection& connection);

// The attachment rows of each key, in the order they were added.
QHash<QString, QList<qint64>> FileRowIds(Connection& connection);

class Statement;

// Reads stored documents by row number, for a pass over many pages: the statement is made
// once, and each read is a short read of its own.
class TextRowReader {
public:
    explicit TextRowReader(Connection& connection);
    ~TextRowReader();
    TextRowReader(const TextRowReader&) = delete;
    TextRowReader& operator=(const TextRowReader&) = delete;

    // The row's stored document (encoded, as stored; empty when it has none) if the row still
    // carries the key; nothing when it does not, or is gone.
    std::optional<QByteArray> Read(qint64 row, const QString& key);

private:
    std::unique_ptr<Statement> m_read;
};

} // namespace qbk
