#pragma once

#include "storage/Engine.h"
#include "storage/TreeText.h"

#include <QByteArray>
#include <QString>

namespace qbk {

// An open notebook file and its user's password: the page tree and the page rows, read and
// written exactly as the file layout prescribes. Every value is encoded under the password.
class Notebook {
public:
    void Open(const QString& path, const QString& password,
              Connection::Mode mode = Connection::Mode::ReadWrite);
    // Takes over a connection already open on path with the password's database password.
    void Adopt(Connection connection, const QString& path, const QString& password);
    void Close();
    bool IsOpen() const { return m_connection.IsOpen(); }
    const QString& Path() const { return m_path; }
    const QString& Password() const { return m_password; }
    Connection& connection() { return m_connection; }

    // The stored page tree. On a damaged tree text, lines holds the pages before the fault
    // and TreeTextError is thrown.
    void LoadTree(TreeLines& lines);
    void SaveTree(const TreeLines& lines);

    // The page's document, decoded; empty when the page has no row or no document yet.
    QByteArray LoadPageDocument(const QString& name);
    // Stores the document into the page's row; false (nothing stored) when it has none.
    bool SavePageDocument(const QString& name, const QByteArray& document);
    bool HasPageRow(const QString& name);
    // Makes sure the page has its row; an existing row keeps its document.
    void EnsurePageRow(const QString& name);
    // Moves the page's text row and attachment rows to the key of the new name, all or
    // nothing.
    void RenamePageRows(const QString& oldName, const QString& newName);
    // Removes the page's text row and attachment rows, all or nothing.
    void DeletePageRows(const QString& name);

private:
    Connection m_connection;
    QString m_path;
    QString m_password;
};

} // namespace qbk
