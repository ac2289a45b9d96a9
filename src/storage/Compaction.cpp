/*
 * Puts new notebook and plain files in place by writing a complete file beside the target and
 * renaming it over, so the path holds either the old file or the whole new one. WriteThroughCopy
 * takes a free name next to the path, lets a given step fill it, and hands it to
 * PlaceNotebookFile, which syncs it, opens it read-only under the target password for quick_check,
 * and only then renames it. RewriteNotebookFile and WriteNotebookFileFrom fill the copy with
 * CompactDatabase, and CompactNotebookFile turns their Error into false.
 */
#include "Compaction.h"

#include "Engine.h"
#include "Errors.h"
#include "Layout.h"
#include "SafeFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <sqlite3.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace qbk {

namespace {

// Opening runs Connection::Key's first read, so a wrong password throws there. Any Error thrown
// while opening counts as failing, and so does a first quick_check row other than "ok".
bool PassesIntegrityCheck(const QString& path, const QString& dbPassword)
{
    try {
        Connection check;
        check.Open(path, dbPassword, Connection::Mode::ReadOnly);
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(check.Handle(), "PRAGMA quick_check", -1, &statement, nullptr) != SQLITE_OK)
            return false;
        bool ok = sqlite3_step(statement) == SQLITE_ROW
            && qstrcmp(reinterpret_cast<const char*>(sqlite3_column_text(statement, 0)), "ok") == 0;
        sqlite3_finalize(statement);
        return ok;
    } catch (const Error&) {
        return false;
    }
}

bool ReplaceBy(const QString& replacement, const QString& path)
{
    // A rename installs the replacement's own permissions, so the old file's permissions are
    // copied onto it first. With no old file, the replacement keeps the permissions it was made
    // with.
    if (QFileInfo::exists(path))
        QFile::setPermissions(replacement, QFile::permissions(path));
    // POSIX rename puts the name over an existing file in one step, which QFile::rename does not
    // do.
    if (::rename(QFile::encodeName(replacement).constData(), QFile::encodeName(path).constData()) != 0)
        return false;
    SyncFolderOf(path);
    return true;
}

} // namespace

void PlaceNotebookFile(const QString& finished, const QString& path, const QString& dbPassword, bool replace)
{
    const auto failure = [](const QString& text, const QString& file) {
        return Error(text.arg(file, QString::fromLocal8Bit(std::strerror(errno))));
    };
    if (!SyncFile(finished))
        throw failure(QStringLiteral("无法写入文件 %1：%2"), finished);
    if (!PassesIntegrityCheck(finished, dbPassword))
        throw Error(QStringLiteral("新写成的文件 %1 没有通过检查").arg(finished));
    // replace picks between overwriting what stands at path and a rename that fails if anything is
    // there.
    if (replace ? !ReplaceBy(finished, path) : !RenameWithoutReplacing(finished, path))
        throw failure(QStringLiteral("无法写入文件 %1：%2"), path);
}

namespace {

// Makes a notebook file at path through a copy beside it, written by write, then placed.
void WriteThroughCopy(const QString& path, const QString& targetDbPassword,
                      const std::function<void(const QString& copy)>& write)
{
    const QString copy = FreeNameBeside(path, QStringLiteral(".~tmp"));
    try {
        write(copy);
        PlaceNotebookFile(copy, path, targetDbPassword, true);
    } catch (...) {
        // A write that failed part way leaves the copy's journal as well.
        QFile::remove(copy);
        QFile::remove(copy + QStringLiteral("-journal"));
        throw;
    }
}

} // namespace

void RewriteNotebookFile(const QString& path, const QString& sourceDbPassword, const QString& targetDbPassword,
                         const std::function<void(const QString& copy)>& prepare)
{
    // prepare runs after the export and before PlaceNotebookFile, so its changes are synced and
    // checked along with the rest.
    WriteThroughCopy(path, targetDbPassword, [&](const QString& copy) {
        CompactDatabase(path, sourceDbPassword, copy, targetDbPassword);
        if (prepare)
            prepare(copy);
    });
}

void WriteNotebookFileFrom(Connection& source, const QString& path, const QString& targetDbPassword)
{
    WriteThroughCopy(path, targetDbPassword,
                     [&](const QString& copy) { CompactDatabase(source, copy, targetDbPassword); });
}

bool CompactNotebookFile(const QString& path, const QString& sourceDbPassword, const QString& targetDbPassword)
{
    try {
        RewriteNotebookFile(path, sourceDbPassword, targetDbPassword);
        return true;
    } catch (const Error&) {
        return false;
    }
}

bool CopyFileSafely(const QString& source, const QString& target)
{
    const QFileInfo from(source);
    const QFileInfo to(target);
    // Refuses a missing or non-regular source, and a target that resolves, through links, to the
    // source itself.
    if (!from.isFile() || (to.exists() && from.canonicalFilePath() == to.canonicalFilePath()))
        return false;
    const QString copy = FreeNameBeside(to.absoluteFilePath(), QStringLiteral(".~part"));
    // If any step fails (copy, sync or rename), the part file is dropped and the target is left as
    // it was.
    if (QFile::copy(source, copy) && SyncFile(copy) && ReplaceBy(copy, target))
        return true;
    QFile::remove(copy);
    return false;
}

void WriteFileSafely(const QString& path, const QByteArray& data)
{
    // QSaveFile writes to a temporary file and renames it over path only on commit; a failed write
    // discards it.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        throw Error(QStringLiteral("无法写入文件 %1：%2").arg(path, file.errorString()));
    if (file.write(data) != data.size() || !file.commit())
        throw Error(QStringLiteral("无法写入文件 %1：%2").arg(path, file.errorString()));
    SyncFolderOf(path);
}

} // namespace qbk
