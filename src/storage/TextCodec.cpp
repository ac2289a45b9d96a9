#include "TextCodec.h"

#include <QStringDecoder>
#include <QStringEncoder>

namespace qbk {

// Finding a codec by name is costly; each thread keeps one of each. Stateless, so no call
// carries a partial character over to the next.
QByteArray ToStored(const QString& text)
{
    thread_local QStringEncoder encoder("GB18030", QStringConverter::Flag::Stateless);
    return encoder.encode(text);
}

QString FromStored(const QByteArray& bytes)
{
    thread_local QStringDecoder decoder("GB18030", QStringConverter::Flag::Stateless);
    return decoder.decode(bytes);
}

} // namespace qbk
