/*
 * Defines the notebook's table layout and the steps around it: making a new notebook file, probing
 * whether a file opens with a password, checking that an open file has the notebook tables, and
 * building per-page query texts. A new file is filled under a temporary name and renamed into
 * place only after its transaction is committed and its data synced.
 */
#include "Layout.h"

#include "Derivations.h"
#include "Engine.h"
#include "Errors.h"
#include "SafeFiles.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>

namespace qbk {

const QStringList& NotebookCreationStatements()
{
    // Built once on first call and shared by every caller. The insert into QBK3DATA must come
    // after that table's create, so the list order is kept.
    static const QStringList statements = {
        QStringLiteral("Create table QBK3DATA(INUM counter PRIMARY KEY,VER varchar(5),LOAD Image)"),
        QStringLiteral("INSERT INTO QBK3DATA (VER) VALUES ('3.0')"),
        QStringLiteral("Create table TEXTDATA(INUM counter PRIMARY KEY,UNIT varchar(32),TDATA Image)"),
        QStringLiteral("Create table FILEDATA(INUM counter PRIMARY KEY,UNIT varchar(32),FNAME varchar(255),"
                       "FINFO varchar(255),FDATA Image,VDATA Image)"),
    };
    return statements;
}

void CreateNotebookFile(const QString& path, const QString& dbPassword)
{
    if (QFileInfo::exists(path))
        throw EngineError(QStringLiteral("Database already exists: %1").arg(path));
    const QString partial = FreeNameBeside(QFileInfo(path).absoluteFilePath(), QStringLiteral(".~new"));
    try {
        {
            // The inner scope closes the connection before the file is synced and renamed.
            Connection connection = Connection::Create(partial, dbPassword);
            Transaction transaction(connection);
            for (const QString& statement : NotebookCreationStatements())
                connection.Execute(statement);
            transaction.Commit();
        }
        if (!SyncFile(partial))
            throw Error(QStringLiteral("无法写入文件 %1").arg(partial));
        // Fails when something has appeared at path since the check above.
        if (!RenameWithoutReplacing(partial, path))
            throw Error(QStringLiteral("无法创建文件 %1：%2").arg(path, QString::fromLocal8Bit(std::strerror(errno))));
    } catch (...) {
        // Both the partial file and any journal the engine left beside it are removed before the
        // error is passed on.
        QFile::remove(partial);
        QFile::remove(partial + QStringLiteral("-journal"));
        throw;
    }
}

bool TryConnect(const QString& path, const QString& dbPassword)
{
    try {
        Connection probe;
        probe.Open(path, dbPassword, Connection::Mode::ReadOnly);
        return true;
    } catch (...) {
        return false;
    }
}

bool HasNotebookTables(Connection& connection)
{
    DataSet tables(connection);
    tables.OpenQuery(QStringLiteral("SELECT * FROM sqlite_master WHERE type='table' AND name IN "
                                    "('QBK3DATA','TEXTDATA','FILEDATA')"));
    // The three names differ, so a count of three means each table is present.
    return tables.RecordCount() == 3;
}

QString TextRowQuery(const QString& pageName)
{
    return QStringLiteral("SELECT * FROM TEXTDATA WHERE UNIT='") + UnitKey(pageName) + u'\'';
}

QString FileRowsQuery(const QString& pageName)
{
    return QStringLiteral("SELECT * FROM FILEDATA WHERE UNIT='") + UnitKey(pageName) + u'\'';
}

} // namespace qbk
