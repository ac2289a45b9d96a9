/*
 * Low-level steps for writing a file safely: syncing a file's data or its folder, finding an
 * unused name beside a path, and renaming without replacing, with a hard link as the fallback.
 */
#include "SafeFiles.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace qbk {

bool SyncFile(const QString& path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

void SyncFolderOf(const QString& path)
{
    const int fd = ::open(QFile::encodeName(QFileInfo(path).absolutePath()).constData(),
                          O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

QString FreeNameBeside(const QString& path, const QString& suffix)
{
    QString candidate = path + suffix;
    // If x.~new and x.~new1 both exist, x.~new2 is returned.
    for (int i = 1; QFileInfo::exists(candidate); ++i)
        candidate = path + suffix + QString::number(i);
    return candidate;
}

bool RenameWithoutReplacing(const QString& from, const QString& to)
{
    const QByteArray source = QFile::encodeName(from);
    const QByteArray target = QFile::encodeName(to);
    int rc = ::renameat2(AT_FDCWD, source.constData(), AT_FDCWD, target.constData(), RENAME_NOREPLACE);
    // EINVAL or ENOSYS mean the flag or the call is unsupported; any other error, such as EEXIST,
    // stays a failure.
    if (rc != 0 && (errno == EINVAL || errno == ENOSYS)) {
        // A file system without the flag: a hard link fails just as well when the name is taken.
        rc = ::link(source.constData(), target.constData());
        // The source is removed only after the link exists, so one name always holds the file.
        if (rc == 0)
            ::unlink(source.constData());
    }
    if (rc != 0)
        return false;
    SyncFolderOf(to);
    return true;
}

} // namespace qbk
