#include "Layout.h"

#include "Derivations.h"
#include "Engine.h"

namespace qbk {

const QStringList& NotebookCreationStatements()
{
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
    Connection::CreateFile(path, dbPassword);
    Connection connection;
    connection.Open(path, dbPassword);
    for (const QString& statement : NotebookCreationStatements())
        connection.Execute(statement);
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

std::optional<Connection> TryOpen(const QString& path, const QString& dbPassword)
{
    try {
        Connection connection;
        connection.Open(path, dbPassword);
        return connection;
    } catch (...) {
        return std::nullopt;
    }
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
