#pragma once

#include <QByteArray>
#include <QString>

// Every text the notebook stores, hashes or enciphers is a GB18030 byte string:
// identical to GBK for every character GBK has, and able to carry all others.
namespace qbk {

QByteArray ToStored(const QString& text);
QString FromStored(const QByteArray& bytes);

} // namespace qbk
