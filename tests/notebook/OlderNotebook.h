#pragma once

#include "storage/Derivations.h"
#include "storage/Engine.h"
#include "storage/FuncUnit.h"
#include "storage/TextCodec.h"
#include "storage/TreeText.h"

#include <QString>

// A notebook of the 2.x layout, written row by row: the file keyed with the older key of the
// password, the tree, the pages by name and the files by page name and file name, every blob
// encoded under the password.
class OlderNotebook {
public:
    OlderNotebook(const QString& path, const QString& password)
        : m_password(password)
        , m_connection(qbk::Connection::Create(path, qbk::LegacyDbPassword(password)))
    {
        m_connection.Execute(QStringLiteral("CREATE TABLE TREEVIEW(TREEDATA BLOB)"));
        m_connection.Execute(QStringLiteral("CREATE TABLE RICHEDIT(UNITNAME TEXT, RICHDATA BLOB)"));
        m_connection.Execute(
            QStringLiteral("CREATE TABLE LISTVIEW(UNITNAME TEXT, FILENAME TEXT, FILEDATA BLOB, EDITTIME TEXT)"));
    }

    QByteArray Encoded(QByteArray plain) const
    {
        qbk::BlobEncode(plain, m_password);
        return plain;
    }

    void SetTree(const qbk::TreeLines& lines) { SetTreeStored(Encoded(qbk::SaveTreeText(lines))); }
    void SetTreeStored(const QByteArray& stored)
    {
        qbk::DataSet rows(m_connection);
        rows.OpenTable(QStringLiteral("TREEVIEW"));
        rows.Edit();
        rows.SetBlob(QStringLiteral("TREEDATA"), stored);
        rows.Post();
    }

    void AddPage(const QString& name, const QByteArray& document) { AddPageStored(name, Encoded(document)); }
    void AddPageStored(const QString& name, const QByteArray& stored)
    {
        qbk::DataSet rows(m_connection);
        rows.OpenTable(QStringLiteral("RICHEDIT"));
        rows.Append();
        rows.SetText(QStringLiteral("UNITNAME"), name);
        rows.SetBlob(QStringLiteral("RICHDATA"), stored);
        rows.Post();
    }

    // editTime is an SQL value: a quoted text, NULL, a number, a blob.
    void AddFile(const QString& page, const QString& name, const QByteArray& data,
                 const QString& editTime = QStringLiteral("'2008-5-12 10:22:33'"))
    {
        AddFileStored(page, name, Encoded(data), editTime);
    }
    void AddFileStored(const QString& page, const QString& name, const QByteArray& stored,
                       const QString& editTime = QStringLiteral("'2008-5-12 10:22:33'"))
    {
        qbk::DataSet rows(m_connection);
        rows.OpenTable(QStringLiteral("LISTVIEW"));
        rows.Append();
        rows.SetText(QStringLiteral("UNITNAME"), page);
        rows.SetText(QStringLiteral("FILENAME"), name);
        rows.SetBlob(QStringLiteral("FILEDATA"), stored);
        rows.Post();
        m_connection.Execute(QStringLiteral("UPDATE LISTVIEW SET EDITTIME = %1 WHERE rowid = last_insert_rowid()")
                                 .arg(editTime));
    }

    qbk::Connection& connection() { return m_connection; }
    void Close() { m_connection.Close(); }

private:
    QString m_password;
    qbk::Connection m_connection;
};
