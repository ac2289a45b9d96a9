/*
 * Reads a page's attachment rows from FILEDATA with prepared statements: first the INUM list for a
 * page key in ascending order, then one row's stored columns by its INUM.
 */
#include "AttachmentRows.h"

#include "Statement.h"

namespace qbk {

QList<qint64> AttachmentRowIds(Connection& connection, const QString& key)
{
    Statement statement(connection.Handle(), QStringLiteral("SELECT INUM FROM FILEDATA WHERE UNIT = ?1 ORDER BY INUM"));
    statement.BindText(1, key);
    QList<qint64> ids;
    while (statement.Step())
        ids.append(statement.ColumnInt64(0));
    return ids;
}

std::optional<StoredAttachmentRow> ReadAttachmentRow(Connection& connection, qint64 id)
{
    // CAST to BLOB so that VDATA comes back as its raw stored bytes even where it was stored as
    // text.
    Statement statement(connection.Handle(),
                        QStringLiteral("SELECT FNAME, FINFO, CAST(VDATA AS BLOB) FROM FILEDATA WHERE INUM = ?1"));
    statement.BindInt64(1, id);
    if (!statement.Step())
        return std::nullopt;
    StoredAttachmentRow row;
    row.name = statement.ColumnText(0);
    row.info = statement.ColumnText(1);
    // A NULL VDATA gives a null pointer and zero bytes, and so an empty thumbnail.
    row.thumbnail = QByteArray(static_cast<const char*>(sqlite3_column_blob(statement.Get(), 2)),
                               sqlite3_column_bytes(statement.Get(), 2));
    return row;
}

} // namespace qbk
