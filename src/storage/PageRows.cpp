/*
 * Reads and changes the TEXTDATA and FILEDATA rows of pages by key through prepared statements.
 * Summaries come from grouped queries whose rows are merged into one hash by key. Bulk changes
 * each run in a transaction, reusing or chunking statements. TextRowReader keeps one prepared read
 * that is reset after every use.
 */
#include "PageRows.h"

#include "Statement.h"

namespace qbk {

namespace {

// Keys per statement: well under the engine's limit of bound values.
constexpr qsizetype kKeysPerStatement = 400;

// The columns are key, row count and longest TDATA. The longest is NULL when every TDATA is NULL;
// that reads as 0 and so as no document.
void ReadTextRows(Statement& statement, QHash<QString, StoredPage>& pages)
{
    while (statement.Step()) {
        // A key seen for the first time gets a default entry.
        StoredPage& page = pages[statement.ColumnText(0)];
        page.textRows = int(statement.ColumnInt64(1));
        page.hasDocument = statement.ColumnInt64(2) > 0;
    }
}

void ReadFileRows(Statement& statement, QHash<QString, StoredPage>& pages)
{
    while (statement.Step())
        pages[statement.ColumnText(0)].attachments = int(statement.ColumnInt64(1));
}

} // namespace

QHash<QString, StoredPage> StoredPages(Connection& connection)
{
    QHash<QString, StoredPage> pages;
    Statement text(connection.Handle(),
                   QStringLiteral("SELECT UNIT, count(*), max(length(TDATA)) FROM TEXTDATA GROUP BY UNIT"));
    ReadTextRows(text, pages);
    Statement files(connection.Handle(), QStringLiteral("SELECT UNIT, count(*) FROM FILEDATA GROUP BY UNIT"));
    ReadFileRows(files, pages);
    return pages;
}

StoredPage StoredPageOf(Connection& connection, const QString& key)
{
    QHash<QString, StoredPage> pages;
    Statement text(connection.Handle(),
                   QStringLiteral("SELECT UNIT, count(*), max(length(TDATA)) FROM TEXTDATA WHERE UNIT = ?1 GROUP BY UNIT"));
    text.BindText(1, key);
    ReadTextRows(text, pages);
    Statement files(connection.Handle(),
                    QStringLiteral("SELECT UNIT, count(*) FROM FILEDATA WHERE UNIT = ?1 GROUP BY UNIT"));
    files.BindText(1, key);
    ReadFileRows(files, pages);
    // A key with no rows gives a default StoredPage with every field zero.
    return pages.value(key);
}

void AddTextRows(Connection& connection, const QStringList& keys)
{
    Transaction transaction(connection);
    Statement insert(connection.Handle(), QStringLiteral("INSERT INTO TEXTDATA (UNIT) VALUES (?1)"));
    for (const QString& key : keys) {
        // The statement is prepared once for all keys; Reset clears the previous key's bind before
        // the next one.
        insert.Reset();
        insert.BindText(1, key);
        insert.Step();
    }
    transaction.Commit();
}

void DeletePageRows(Connection& connection, const QStringList& keys)
{
    Transaction transaction(connection);
    // Keys go in chunks of 400: 900 keys make chunks of 400, 400 and 100, each with its own ?1..?n
    // list.
    for (qsizetype from = 0; from < keys.size(); from += kKeysPerStatement) {
        const QStringList chunk = keys.mid(from, kKeysPerStatement);
        QStringList places;
        for (qsizetype i = 0; i < chunk.size(); ++i)
            places << QStringLiteral("?%1").arg(i + 1);
        for (const char* table : {"TEXTDATA", "FILEDATA"}) {
            // Prepared again for each chunk and table, because the number of placeholders changes
            // with the chunk.
            Statement remove(connection.Handle(), QStringLiteral("DELETE FROM %1 WHERE UNIT IN (%2)")
                                                      .arg(QLatin1String(table), places.join(u',')));
            for (qsizetype i = 0; i < chunk.size(); ++i)
                remove.BindText(int(i + 1), chunk[i]);
            remove.Step();
        }
    }
    transaction.Commit();
}

void MovePageRows(Connection& connection, const QString& from, const QString& to)
{
    Transaction transaction(connection);
    // Rows already under to stay there, so the rows of both keys end up under to.
    for (const char* table : {"TEXTDATA", "FILEDATA"}) {
        Statement move(connection.Handle(),
                       QStringLiteral("UPDATE %1 SET UNIT = ?1 WHERE UNIT = ?2").arg(QLatin1String(table)));
        move.BindText(1, to);
        move.BindText(2, from);
        move.Step();
    }
    transaction.Commit();
}

QHash<QString, qint64> TextRowIds(Connection& connection)
{
    QHash<QString, qint64> rows;
    // The lowest INUM of each key is taken as its document row.
    Statement statement(connection.Handle(), QStringLiteral("SELECT UNIT, min(INUM) FROM TEXTDATA GROUP BY UNIT"));
    while (statement.Step())
        rows.insert(statement.ColumnText(0), statement.ColumnInt64(1));
    return rows;
}

QHash<QString, QList<qint64>> FileRowIds(Connection& connection)
{
    QHash<QString, QList<qint64>> rows;
    // Ordering by INUM keeps each key's list in insertion order.
    Statement statement(connection.Handle(), QStringLiteral("SELECT UNIT, INUM FROM FILEDATA ORDER BY INUM"));
    while (statement.Step())
        rows[statement.ColumnText(0)].append(statement.ColumnInt64(1));
    return rows;
}

// Held by pointer because the header only declares Statement.
TextRowReader::TextRowReader(Connection& connection)
    : m_read(std::make_unique<Statement>(connection.Handle(),
                                         QStringLiteral("SELECT CAST(TDATA AS BLOB) FROM TEXTDATA WHERE INUM = ?1 AND UNIT = ?2")))
{
}

TextRowReader::~TextRowReader() = default;

std::optional<QByteArray> TextRowReader::Read(qint64 row, const QString& key)
{
    Statement& read = *m_read;
    read.Reset();
    read.BindInt64(1, row);
    read.BindText(2, key);
    std::optional<QByteArray> document;
    // A row is found only when that INUM still carries the key.
    if (read.Step()) {
        // The cast returns raw bytes. A NULL TDATA gives a null pointer and 0 bytes, so the result
        // is an empty array.
        document.emplace(static_cast<const char*>(sqlite3_column_blob(read.Get(), 0)),
                         sqlite3_column_bytes(read.Get(), 0));
    }
    // Reset at once, so that no read stays open between pages.
    read.Reset();
    return document;
}

} // namespace qbk
