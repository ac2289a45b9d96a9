#include "Notebook.h"

#include "storage/Derivations.h"
#include "storage/Errors.h"
#include "storage/FuncUnit.h"
#include "storage/Layout.h"

namespace qbk {

void Notebook::Open(const QString& path, const QString& password, Connection::Mode mode)
{
    Close();
    m_connection.Open(path, DbPassword(password), mode);
    m_path = path;
    m_password = password;
}

void Notebook::Adopt(Connection connection, const QString& path, const QString& password)
{
    Close();
    m_connection = std::move(connection);
    m_path = path;
    m_password = password;
}

void Notebook::Close()
{
    m_connection.Close();
    m_path.clear();
    m_password.clear();
}

void Notebook::LoadTree(TreeLines& lines)
{
    lines.clear();
    DataSet header(m_connection);
    header.OpenTable(QStringLiteral("QBK3DATA"));
    if (header.Eof())
        return;
    QByteArray text = header.AsBlob(QStringLiteral("LOAD"));
    BlobDecode(text, m_password);
    LoadTreeText(text, lines);
}

void Notebook::SaveTree(const TreeLines& lines)
{
    QByteArray text = SaveTreeText(lines);
    BlobEncode(text, m_password);
    DataSet header(m_connection);
    header.OpenTable(QStringLiteral("QBK3DATA"));
    header.Edit();
    header.SetBlob(QStringLiteral("LOAD"), text);
    header.Post();
}

QByteArray Notebook::LoadPageDocument(const QString& name)
{
    DataSet row(m_connection);
    row.OpenQuery(TextRowQuery(name));
    if (row.Eof())
        return {};
    QByteArray document = row.AsBlob(QStringLiteral("TDATA"));
    BlobDecode(document, m_password);
    return document;
}

bool Notebook::SavePageDocument(const QString& name, const QByteArray& document)
{
    QByteArray stored = document;
    BlobEncode(stored, m_password);
    DataSet row(m_connection);
    row.OpenQuery(TextRowQuery(name));
    if (row.Eof())
        return false;
    row.Edit();
    row.SetBlob(QStringLiteral("TDATA"), stored);
    row.Post();
    return true;
}

bool Notebook::HasPageRow(const QString& name)
{
    DataSet row(m_connection);
    row.OpenQuery(TextRowQuery(name));
    return !row.Eof();
}

void Notebook::EnsurePageRow(const QString& name)
{
    DataSet row(m_connection);
    row.OpenQuery(TextRowQuery(name));
    row.Edit();
    row.SetText(QStringLiteral("UNIT"), UnitKey(name));
    row.Post();
}

void Notebook::RenamePageRows(const QString& oldName, const QString& newName)
{
    const QString newKey = UnitKey(newName);
    Transaction transaction(m_connection);
    DataSet text(m_connection);
    text.OpenQuery(TextRowQuery(oldName));
    text.Edit();
    text.SetText(QStringLiteral("UNIT"), newKey);
    text.Post();

    DataSet files(m_connection);
    files.OpenQuery(FileRowsQuery(oldName));
    for (files.First(); !files.Eof(); files.Next()) {
        files.Edit();
        files.SetText(QStringLiteral("UNIT"), newKey);
        files.Post();
    }
    transaction.Commit();
}

void Notebook::DeletePageRows(const QString& name)
{
    Transaction transaction(m_connection);
    DataSet text(m_connection);
    text.OpenQuery(TextRowQuery(name));
    if (!text.Eof())
        text.Delete();

    DataSet files(m_connection);
    files.OpenQuery(FileRowsQuery(name));
    while (!files.Eof())
        files.Delete();
    transaction.Commit();
}

} // namespace qbk
