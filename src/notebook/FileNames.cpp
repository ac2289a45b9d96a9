#include "FileNames.h"

#include <QFile>

namespace qbk {

namespace {

constexpr int kMaxFileNameBytes = 255;
// A longer "extension" is taken for part of the name.
constexpr int kMaxExtensionLength = 16;

qsizetype DiskBytes(const QString& name)
{
    return QFile::encodeName(name).size();
}

// The name split before its extension's dot (a leading dot starts no extension).
qsizetype ExtensionStart(const QString& name)
{
    const qsizetype dot = name.lastIndexOf(u'.');
    return dot > 0 && name.size() - dot <= kMaxExtensionLength ? dot : name.size();
}

// stem + tail, with whole characters cut from the end of the stem until it fits on disk.
QString Fitted(QString stem, const QString& tail)
{
    while (!stem.isEmpty() && DiskBytes(stem + tail) > kMaxFileNameBytes)
        stem.chop(stem.size() >= 2 && stem.back().isLowSurrogate() ? 2 : 1);
    return (stem.isEmpty() ? QStringLiteral("_") : stem) + tail;
}

} // namespace

QString FileNameFor(const QString& name)
{
    QString result = name;
    result.replace(u'/', u'_');
    result.remove(QChar(0));
    if (result.isEmpty() || result == u"." || result == u"..")
        result = QString(result.size() + 1, u'_');
    if (DiskBytes(result) > kMaxFileNameBytes) {
        const qsizetype split = ExtensionStart(result);
        result = Fitted(result.left(split), result.mid(split));
    }
    return result;
}

QString FileNameFor(const QString& name, const QSet<QString>& taken)
{
    QString result = FileNameFor(name);
    for (int n = 2; taken.contains(result); ++n)
        result = NumberedFileName(name, n);
    return result;
}

QString NumberedFileName(const QString& fileName, int n)
{
    const QString name = FileNameFor(fileName);
    const qsizetype split = ExtensionStart(name);
    return Fitted(name.left(split), QStringLiteral(" (%1)").arg(n) + name.mid(split));
}

QString NumberedFolderName(const QString& folderName, int n)
{
    return Fitted(FileNameFor(folderName), QStringLiteral(" (%1)").arg(n));
}

} // namespace qbk
