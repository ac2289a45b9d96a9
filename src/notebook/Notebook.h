#pragma once

#include "storage/Engine.h"
#include "storage/TreeText.h"

#include <QByteArray>
#include <QString>

namespace qbk {

// How a notebook is opened: for changing it, or only for reading (the tool's commands that
// only print). Either way a journal left by a crash is played back.
enum class Access { ReadWrite, ReadOnly };

// An open notebook file: its connection, its path, and the user's password, which is the key
// of every stored value. It is made by opening (see Opening.h) and closes with its connection.
// The page tree and the page rows are read and written exactly as the file layout prescribes;
// every change of more than one row is one transaction.
class Notebook {
public:
    Notebook() = default;
    // Takes over a connection open on path under DbPassword(password).
    Notebook(Connection connection, QString path, QString password, Access access);
    Notebook(Notebook&&) noexcept = default;
    Notebook& operator=(Notebook&&) noexcept = default;

    // Opens the notebook at path, or throws OpenError saying why not (a wrong password, a
    // notebook of the older layout, a locked or damaged file, ...).
    void Open(const QString& path, const QString& password, Access access = Access::ReadWrite);
    void Close();
    bool IsOpen() const { return m_connection.IsOpen(); }

    const QString& Path() const { return m_path; }
    const QString& Password() const { return m_password; }
    Connection& connection() { return m_connection; }

    // Whether changes are refused, and why. A notebook whose tree could not be read whole is
    // kept from changes, so that the part that was read is never stored over the whole.
    bool IsReadOnly() const { return m_access == Access::ReadOnly || !m_readOnlyReason.isEmpty(); }
    void RefuseChanges(const QString& reason) { m_readOnlyReason = reason; }
    // Throws Error with the reason when changes are refused.
    void RequireWritable() const;

    // The stored page tree. On a damaged tree, lines holds the pages read before the fault
    // and the error is thrown (TreeTextError, DecompressionError).
    void LoadTree(TreeLines& lines);
    void SaveTree(const TreeLines& lines);

    // The page's document, decoded; empty when the page has no row or no document yet.
    // Throws TruncatedDataError, with what could be read, when the stored one ends early.
    QByteArray LoadPageDocument(const QString& name);
    // Stores the document as the page's. A page without a row (an older file's, or one a crash
    // left half-made) gets one. Throws when it cannot be stored; nothing is then changed.
    void SavePageDocument(const QString& name, const QByteArray& document);
    bool HasPageRow(const QString& name);
    // Makes sure the page has its row; an existing row keeps its document.
    void EnsurePageRow(const QString& name);
    // Gives the page's text row and attachment rows the key of the new name, all or nothing.
    void RenamePageRows(const QString& oldName, const QString& newName);
    // Removes the page's text row and attachment rows, all or nothing.
    void DeletePageRows(const QString& name);

private:
    Connection m_connection;
    QString m_path;
    QString m_password;
    Access m_access = Access::ReadWrite;
    QString m_readOnlyReason;
};

} // namespace qbk
