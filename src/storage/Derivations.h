#pragma once

#include <QByteArray>
#include <QString>

namespace qbk {

// MD5 of the given bytes (16 bytes).
QByteArray Md5(const QByteArray& bytes);

// Upper-case hexadecimal, two digits per byte, high nibble first.
QByteArray HexUpper(const QByteArray& bytes);

// Page key of a page name: the key of its TEXTDATA and FILEDATA rows (32 hex digits).
QString UnitKey(const QString& name);

// Database password of a notebook of the current layout (20 hex digits).
QString DbPassword(const QString& userPassword);

// Database password of a notebook of the 2.x layout (20 hex digits).
QString LegacyDbPassword(const QString& userPassword);

} // namespace qbk
