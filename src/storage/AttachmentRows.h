#pragma once

#include "Engine.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

// The attachment rows of a page read for its list: the row numbers in one statement, then
// each row's short columns in one more, so that a list of many files costs a statement per
// row and no more.
namespace qbk {

// The INUM of every FILEDATA row with the page key, in the order they were added.
QList<qint64> AttachmentRowIds(Connection& connection, const QString& key);

// FNAME and FINFO as stored (enciphered hexadecimal text) and VDATA as stored (encoded).
struct StoredAttachmentRow {
    QString name;
    QString info;
    QByteArray thumbnail;
};
// The row with that INUM; nothing when there is none.
std::optional<StoredAttachmentRow> ReadAttachmentRow(Connection& connection, qint64 id);

} // namespace qbk
