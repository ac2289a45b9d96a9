/*
 * Reads and writes the notebook's stored state through its connection: the page tree as one
 * encoded blob in the LOAD field of QBK3DATA's row, and each page's document in the TDATA field of
 * its text row, both encoded and decoded with the user's password. Every method that changes
 * something calls RequireWritable first, so it throws before any row is touched. Open replaces
 * this object only on success; Close returns it to a default, writable state.
 */
#include "Notebook.h"

#include "Opening.h"

#include "storage/Derivations.h"
#include "storage/Errors.h"
#include "storage/FuncUnit.h"
#include "storage/Layout.h"
#include "storage/PageRows.h"

namespace qbk {

Notebook::Notebook(Connection connection, QString path, QString password, Access access)
    : m_connection(std::move(connection))
    , m_path(std::move(path))
    , m_password(std::move(password))
    , m_access(access)
{
}

void Notebook::Open(const QString& path, const QString& password, Access access)
{
    OpenResult result = OpenNotebook(path, password, access);
    // On any other outcome this object stays as it was, because the move assignment below is
    // reached only on success.
    if (result.outcome != OpenResult::Outcome::Opened)
        throw OpenError(result.refusal, result.message);
    *this = std::move(result.notebook);
}

void Notebook::Close()
{
    m_connection.Close();
    m_path.clear();
    m_password.clear();
    m_access = Access::ReadWrite;
    m_readOnlyReason.clear();
}

void Notebook::RequireWritable() const
{
    // The refusal reason is checked before access, so its message is the one shown even for a
    // notebook opened read-only.
    if (!m_readOnlyReason.isEmpty())
        throw Error(m_readOnlyReason);
    if (m_access == Access::ReadOnly)
        throw Error(QStringLiteral("笔记本“%1”以只读方式打开，不能修改。").arg(m_path));
}

void Notebook::LoadTree(TreeLines& lines)
{
    lines.clear();
    DataSet header(m_connection);
    header.OpenTable(QStringLiteral("QBK3DATA"));
    // A header table without a row leaves lines empty and throws nothing.
    if (header.Eof())
        return;
    QByteArray text = header.AsBlob(QStringLiteral("LOAD"));
    try {
        BlobDecode(text, m_password, kMaxDocumentSize);
    } catch (const TruncatedDataError& error) {
        // The whole lines before the damage, for showing; a name cut in two is left out.
        const QByteArray& partial = error.partial();
        try {
            // With no newline in partial, lastIndexOf gives -1 and left(0) parses nothing; "a\nb"
            // gives "a\n", dropping the cut name "b".
            LoadTreeText(partial.left(partial.lastIndexOf('\n') + 1), lines);
        } catch (const TreeTextError&) {
        }
        // Rethrown even when whole lines were parsed, so the caller learns the tree is incomplete.
        throw;
    }
    LoadTreeText(text, lines);
}

void Notebook::SaveTree(const TreeLines& lines)
{
    RequireWritable();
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
    BlobDecode(document, m_password, kMaxDocumentSize);
    return document;
}

void Notebook::SavePageDocument(const QString& name, const QByteArray& document)
{
    RequireWritable();
    QByteArray stored = document;
    BlobEncode(stored, m_password);
    DataSet row(m_connection);
    row.OpenQuery(TextRowQuery(name));
    // Edit starts a new row when there is none.
    row.Edit();
    // Only a newly started row needs its unit key set; a found row already has it.
    if (row.Eof())
        row.SetText(QStringLiteral("UNIT"), UnitKey(name));
    row.SetBlob(QStringLiteral("TDATA"), stored);
    row.Post();
}

bool Notebook::HasPageRow(const QString& name)
{
    DataSet row(m_connection);
    row.OpenQuery(TextRowQuery(name));
    return !row.Eof();
}

void Notebook::EnsurePageRow(const QString& name)
{
    RequireWritable();
    DataSet row(m_connection);
    row.OpenQuery(TextRowQuery(name));
    row.Edit();
    // Only UNIT is set, so an existing row's TDATA stays untouched.
    row.SetText(QStringLiteral("UNIT"), UnitKey(name));
    row.Post();
}

void Notebook::RenamePageRows(const QString& oldName, const QString& newName)
{
    RequireWritable();
    MovePageRows(m_connection, UnitKey(oldName), UnitKey(newName));
}

void Notebook::DeletePageRows(const QString& name)
{
    RequireWritable();
    qbk::DeletePageRows(m_connection, {UnitKey(name)});
}

} // namespace qbk
