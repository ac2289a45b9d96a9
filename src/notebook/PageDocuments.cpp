/*
 * Moves page documents between the notebook's stored bytes, the editor's QTextDocument and files
 * on disk. LoadPage and StorePage go through the Notebook's page-document calls and the RTF reader
 * and writer. ReadWholeFile caps every file read, and ReadDocumentFile and WriteDocumentFile pick
 * plain text or RTF by the ".txt" extension.
 */
#include "PageDocuments.h"

#include "document/Rtf.h"
#include "document/RtfFormat.h"
#include "storage/Compaction.h"
#include "storage/Errors.h"

#include <QFile>
#include <QTextDocument>

namespace qbk {

namespace {

bool IsTextFileName(const QString& path)
{
    return LowerExt(path) == QStringLiteral(".txt");
}

} // namespace

PageLoad LoadPage(Notebook& notebook, const QString& name, QTextDocument* document, QString* damage)
{
    QByteArray bytes;
    try {
        // A stored document that ends early arrives as TruncatedDataError carrying the bytes read
        // so far; any other failure goes to the catch-all below.
        bytes = notebook.LoadPageDocument(name);
    } catch (const TruncatedDataError& error) {
        ReadRtfOrText(error.partial(), document);
        if (damage)
            *damage = error.message();
        return PageLoad::Damaged;
    } catch (...) {
        // Clearing before the rethrow keeps the promise that a failed load leaves the document
        // empty rather than holding the previous page.
        document->clear();
        throw;
    }
    ReadRtfOrText(bytes, document);
    return PageLoad::Whole;
}

void StorePage(Notebook& notebook, const QString& name, const QTextDocument* document)
{
    notebook.SavePageDocument(name, WriteRtf(document));
}

QByteArray ReadWholeFile(const QString& path, qsizetype limit)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw FileReadError(path, file.errorString());
    const QString tooLarge = QStringLiteral("larger than %1 bytes").arg(limit);
    if (file.size() > limit)
        throw FileReadError(path, tooLarge);
    // Reading one byte past the limit catches a file that grew after the size check, or a device
    // whose size says nothing.
    QByteArray bytes = file.read(limit + 1);
    if (file.error() != QFileDevice::NoError)
        throw FileReadError(path, file.errorString());
    // A file that grows while it is read, or a device that never ends.
    if (bytes.size() > limit)
        throw FileReadError(path, tooLarge);
    return bytes;
}

void ReadDocumentFile(const QString& path, QTextDocument* document)
{
    const QByteArray bytes = ReadWholeFile(path);
    if (IsTextFileName(path))
        document->setPlainText(rtf::DecodePlainText(bytes));
    else
        ReadRtfOrText(bytes, document);
}

void WriteDocumentFile(const QTextDocument* document, const QString& path)
{
    // Both branches go through WriteFileSafely; only the bytes differ, UTF-8 text or RTF.
    WriteFileSafely(path, IsTextFileName(path) ? DocumentText(document).toUtf8() : WriteRtf(document));
}

} // namespace qbk
