#include "TextCodec.h"

#include <QStringDecoder>
#include <QStringEncoder>

namespace qbk {

QByteArray ToStored(const QString& text)
{
    QStringEncoder encoder("GB18030");
    return encoder.encode(text);
}

QString FromStored(const QByteArray& bytes)
{
    QStringDecoder decoder("GB18030");
    return decoder.decode(bytes);
}

} // namespace qbk
