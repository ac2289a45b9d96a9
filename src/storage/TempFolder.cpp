/*
 * Names and manages the per-run temporary folder. The name comes from TMPDIR and the time of day;
 * Ensure creates or reuses the folder, and Remove deletes it.
 */
#include "TempFolder.h"

#include "Derivations.h"
#include "Errors.h"

#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QTime>

#include <sys/stat.h>
#include <unistd.h>

namespace qbk {

namespace {

// True for a real folder (not a link) owned by this user.
bool IsOurFolder(const QString& path)
{
    struct stat info {};
    if (lstat(QFile::encodeName(path).constData(), &info) != 0)
        return false;
    // lstat does not follow links, so a link to a folder fails this check.
    return S_ISDIR(info.st_mode) && info.st_uid == getuid();
}

} // namespace

QString TempFolder::NameForNow()
{
    QString root = qEnvironmentVariable("TMPDIR");
    if (root.isEmpty())
        root = QStringLiteral("/tmp");
    // "/tmp//" becomes "/tmp", while a lone "/" stays.
    while (root.size() > 1 && root.endsWith(u'/'))
        root.chop(1);
    const QString time = QLocale::system().toString(QTime::currentTime(), QLocale::LongFormat);
    return root + QStringLiteral("/~") + UnitKey(time).left(4);
}

TempFolder::TempFolder(QString path)
    : m_path(std::move(path))
{
}

void TempFolder::Ensure() const
{
    const QByteArray name = QFile::encodeName(m_path);
    if (mkdir(name.constData(), 0700) == 0)
        return;
    // An existing folder is reused only when it is ours, and its mode is reset to owner-only.
    if (errno == EEXIST && IsOurFolder(m_path)) {
        chmod(name.constData(), 0700);
        return;
    }
    throw Error(QStringLiteral("无法使用临时文件夹 %1").arg(m_path));
}

void TempFolder::Remove() const
{
    // The same check runs before deleting, so nothing not ours is removed.
    if (IsOurFolder(m_path))
        QDir(m_path).removeRecursively();
}

} // namespace qbk
