#include "Opening.h"

#include "storage/Derivations.h"
#include "storage/Layout.h"
#include "storage/PageCheck.h"

#include <QFile>
#include <QFileInfo>

namespace qbk {

namespace {

// Every notebook's pages are this long; a file of another length is none, or is cut short.
constexpr qint64 kPageSize = 1024;

OpenResult Refused(OpenRefusal refusal, const QString& message, const QString& detail = QString())
{
    OpenResult result;
    result.outcome = OpenResult::Outcome::Refused;
    result.refusal = refusal;
    result.message = message;
    result.detail = detail;
    return result;
}

OpenResult RefusalOf(const QString& path, const EngineError& error)
{
    const QString name = QFileInfo(path).fileName();
    switch (FailureOf(error)) {
    case EngineFailure::NotADatabase:
        return Refused(OpenRefusal::NotANotebook, QStringLiteral("“%1”不是墨笺录数据文件，或已经损坏。").arg(name));
    case EngineFailure::Busy:
        return Refused(OpenRefusal::Locked, QStringLiteral("“%1”正被另一个程序使用，请稍后再试。").arg(name));
    case EngineFailure::Full:
        return Refused(OpenRefusal::DiskFull, QStringLiteral("磁盘空间不足，无法打开“%1”。").arg(name));
    case EngineFailure::NeedsWriting:
        return Refused(OpenRefusal::IoError,
                       QStringLiteral("“%1”上次没有正常关闭，需要写入权限才能恢复，请检查文件和所在文件夹的权限。").arg(name));
    case EngineFailure::Corrupt:
        return Refused(OpenRefusal::Damaged, QStringLiteral("“%1”已经损坏：%2").arg(name, error.message()));
    case EngineFailure::Io:
    case EngineFailure::CannotOpen:
    case EngineFailure::Other:
        break;
    }
    return Refused(OpenRefusal::IoError, QStringLiteral("无法读取“%1”：%2").arg(name, error.message()));
}

OpenResult RefusedByEngine(const QString& path, const EngineError& error)
{
    OpenResult result = RefusalOf(path, error);
    result.detail = error.message();
    return result;
}

} // namespace

OpenResult OpenNotebook(const QString& path, const QString& password, Access access)
{
    const QFileInfo info(path);
    const QString name = info.fileName();
    if (!info.exists())
        return Refused(OpenRefusal::Missing, QStringLiteral("找不到笔记本文件“%1”。").arg(path));
    if (!info.isFile())
        return Refused(OpenRefusal::NotANotebook, QStringLiteral("“%1”不是文件。").arg(path));
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return Refused(OpenRefusal::IoError, QStringLiteral("无法读取“%1”：%2").arg(name, file.errorString()),
                       file.errorString());
    // A notebook is enciphered from its first byte, which begins with random salt; a plain
    // database is some other program's, and zeros are what is left of a damaged file.
    const QByteArray head = file.read(16);
    file.close();
    if (head.isEmpty() || head == QByteArrayView("SQLite format 3\0", 16) || head.count('\0') == head.size())
        return Refused(OpenRefusal::NotANotebook, QStringLiteral("“%1”不是墨笺录数据文件，或已经损坏。").arg(name));

    const Connection::Mode mode = access == Access::ReadOnly ? Connection::Mode::ReadOnly : Connection::Mode::ReadWrite;
    try {
        Connection connection;
        connection.Open(path, DbPassword(password), mode);
        if (!HasNotebookTables(connection))
            return Refused(OpenRefusal::Damaged, QStringLiteral("“%1”缺少笔记本的数据表，已经损坏。").arg(name));
        OpenResult result;
        result.outcome = OpenResult::Outcome::Opened;
        result.notebook = Notebook(std::move(connection), path, password, access);
        // A file the user may not change (the help notebook a package installs), or one in a
        // folder where no journal can be made, is for reading only: say so before any change
        // fails half-way.
        if (access == Access::ReadWrite && !(info.isWritable() && QFileInfo(info.absolutePath()).isWritable()))
            result.notebook.RefuseChanges(
                QStringLiteral("没有修改“%1”的权限（文件或所在的文件夹是只读的），笔记本只能查看，不能修改。").arg(name));
        return result;
    } catch (const EngineError& error) {
        if (FailureOf(error) != EngineFailure::NotADatabase)
            return RefusedByEngine(path, error);
    }
    // The key does not fit. Only a file of whole pages can be a notebook under another key.
    if (info.size() % kPageSize != 0)
        return Refused(OpenRefusal::NotANotebook, QStringLiteral("“%1”不是墨笺录数据文件，或已经损坏。").arg(name));
    try {
        Connection legacy;
        legacy.Open(path, LegacyDbPassword(password), Connection::Mode::ReadOnly);
        OpenResult result;
        result.outcome = OpenResult::Outcome::OlderLayout;
        result.message = QStringLiteral("“%1”是 2.x 格式的数据文件，需要升级后才能打开。").arg(name);
        return result;
    } catch (const EngineError& error) {
        if (FailureOf(error) != EngineFailure::NotADatabase)
            return RefusedByEngine(path, error);
    }
    // A right key that the engine refused: the first page is damaged, not the password wrong.
    if (KeyAuthenticatesSomePage(path, DbPassword(password)))
        return Refused(OpenRefusal::Damaged, QStringLiteral("“%1”已经损坏：文件的第一页无法读取。").arg(name));
    return Refused(OpenRefusal::WrongPassword, QStringLiteral("“%1”的密码不对。").arg(name));
}

} // namespace qbk
