/*
 * Writes the chosen pages of a notebook, with their descendants, into a tree of folders. Each page
 * becomes a folder that holds its document as RTF, its attachments and the folders of its child
 * pages. ExportPages sorts the page indices and drops duplicates. Exporter then adds up the files
 * to expect for the progress and walks each subtree depth-first, finding documents and attachments
 * by page key in row maps read once in its constructor. FolderNames keeps the names within a
 * folder distinct whatever their letter case. A cancelled progress call unwinds the walk; a read
 * or write failure throws and leaves the files already written.
 */
#include "Export.h"

#include "FileNames.h"

#include "storage/DESUnit.h"
#include "storage/Derivations.h"
#include "storage/Errors.h"
#include "storage/FuncUnit.h"
#include "storage/PageRows.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSet>

#include <algorithm>

namespace qbk {

namespace {

// The names written into one folder. Letter case is ignored, so that no two of them land on
// one file of a file system that ignores it (a memory stick's).
class FolderNames {
public:
    // The name made distinct from those taken, and taken.
    QString TakeFile(const QString& name) { return Take(name, NumberedFileName); }
    QString TakeFolder(const QString& name) { return Take(name, NumberedFolderName); }

private:
    // Tries the safe form of the name first, then the numbered form for n = 2, 3 and so on, until
    // its case-folded form is free. So a second page named Notes, or notes, gets the numbered name
    // for 2. Every name returned is recorded as taken.
    QString Take(const QString& name, QString (*numbered)(const QString&, int))
    {
        QString result = FileNameFor(name);
        for (int n = 2; m_taken.contains(result.toCaseFolded()); ++n)
            result = numbered(name, n);
        m_taken.insert(result.toCaseFolded());
        return result;
    }

    QSet<QString> m_taken;
};

class Exporter {
public:
    Exporter(Notebook& notebook, const PageTreeModel& tree, ExportKind kind, const TransferProgressFn& progress)
        : m_notebook(notebook)
        , m_tree(tree)
        , m_documents(kind != ExportKind::Attachments)
        , m_attachments(kind != ExportKind::Documents)
        , m_progress(progress)
        , m_documentRows(TextRowIds(notebook.connection()))
        , m_fileRows(FileRowIds(notebook.connection()))
        , m_documentReader(notebook.connection())
    {
        // m_keys keeps each tree index's key once KeyOf has computed it, so FilesBelow and the
        // export share one computation per page.
        m_keys.resize(tree.Count());
    }

    ExportResult Run(const QList<int>& pages, const QString& folder)
    {
        // The total is known before the first file is written, so the progress can show done
        // against total from the start.
        for (int page : pages)
            m_state.total += FilesBelow(page);
        FolderNames names;
        for (int page : pages) {
            // False means the progress callback cancelled; the remaining pages are not exported,
            // and m_result already says cancelled.
            if (!ExportPageFolder(page, folder, names))
                break;
        }
        return m_result;
    }

private:
    // Writes the page and, recursively, its child pages into folder. False when cancelled.
    bool ExportPageFolder(int index, const QString& folder, FolderNames& names);
    bool WriteDocument(int index, const QString& pageFolder, FolderNames& names);
    bool WriteAttachment(int index, qint64 row, const QString& pageFolder, FolderNames& names);
    void WriteFile(const QString& path, const QByteArray& bytes);

    const QString& KeyOf(int index)
    {
        if (m_keys[index].isEmpty())
            m_keys[index] = UnitKey(m_tree.NameAt(index));
        return m_keys[index];
    }

    // How many files the page and its descendants may write, for the progress.
    qint64 FilesBelow(int index)
    {
        qint64 files = 0;
        const int end = m_tree.SubtreeEnd(index);
        for (int i = index; i < end; ++i) {
            // A document row counts here even when its document decodes to nothing and no file is
            // written. WriteDocument still counts it as done, so done can reach total.
            if (m_documents && m_documentRows.contains(KeyOf(i)))
                ++files;
            if (m_attachments)
                files += m_fileRows.value(KeyOf(i)).size();
        }
        return files;
    }

    bool Report(const QString& path)
    {
        m_state.path = path;
        // Without a callback nothing cancels. A callback that returns false marks the result
        // cancelled, and the false travels back through every caller to Run.
        if (!m_progress || m_progress(m_state))
            return true;
        m_result.cancelled = true;
        return false;
    }

    Notebook& m_notebook;
    const PageTreeModel& m_tree;
    const bool m_documents;
    const bool m_attachments;
    const TransferProgressFn& m_progress;
    const QHash<QString, qint64> m_documentRows;
    const QHash<QString, QList<qint64>> m_fileRows;
    TextRowReader m_documentReader;
    QList<QString> m_keys;
    TransferProgress m_state;
    ExportResult m_result;
};

bool Exporter::ExportPageFolder(int index, const QString& folder, FolderNames& names)
{
    const QString folderName = names.TakeFolder(m_tree.NameAt(index));
    const QString pageFolder = QDir(folder).filePath(folderName);
    const bool made = QDir(folder).mkdir(folderName);
    // An existing folder of that name is used as it stands; a path that exists but is not a folder
    // stops the export with an error.
    if (!made && !QFileInfo(pageFolder).isDir())
        throw Error(QStringLiteral("无法创建文件夹 %1").arg(pageFolder));

    // The document, the attachments and the child folders all draw from one set of names, so none
    // of them collide inside this page's folder.
    FolderNames inside;
    bool going = true;
    if (m_documents)
        going = WriteDocument(index, pageFolder, inside);
    if (m_attachments) {
        for (qint64 row : m_fileRows.value(KeyOf(index))) {
            if (!going)
                break;
            going = WriteAttachment(index, row, pageFolder, inside);
        }
    }
    const int level = m_tree.LevelAt(index);
    const int end = m_tree.SubtreeEnd(index);
    // The subtree runs in tree order up to SubtreeEnd. Only entries one level deeper are direct
    // children, and each recursive call handles its own descendants.
    for (int child = index + 1; going && child < end; ++child) {
        if (m_tree.LevelAt(child) == level + 1)
            going = ExportPageFolder(child, pageFolder, inside);
    }
    // Only an empty folder can be removed; one that was there before stays in any case.
    if (made)
        QDir(folder).rmdir(folderName);
    return going;
}

bool Exporter::WriteDocument(int index, const QString& pageFolder, FolderNames& names)
{
    const auto row = m_documentRows.constFind(KeyOf(index));
    if (row == m_documentRows.cend())
        return true;
    // The document takes the name of the page's folder, so it follows any numbering the folder
    // got.
    const QString fileName = DocumentFileName(QFileInfo(pageFolder).fileName());
    if (!Report(QDir(pageFolder).filePath(fileName)))
        return false;
    QByteArray document = m_documentReader.Read(*row, KeyOf(index)).value_or(QByteArray());
    try {
        BlobDecode(document, m_notebook.Password());
    } catch (const Error& error) {
        throw Error(QStringLiteral("页面“%1”的文档无法读取：%2").arg(m_tree.NameAt(index), error.message()));
    }
    ++m_state.done;
    // A page without text writes no document.
    if (document.isEmpty())
        return true;
    WriteFile(QDir(pageFolder).filePath(names.TakeFile(fileName)), document);
    return true;
}

bool Exporter::WriteAttachment(int index, qint64 id, const QString& pageFolder, FolderNames& names)
{
    const QString& password = m_notebook.Password();
    DataSet row(m_notebook.connection());
    // Each attachment is read by its row number alone, one row per call, so only one attachment's
    // bytes are held at a time.
    row.OpenQuery(QStringLiteral("SELECT * FROM FILEDATA WHERE INUM=") + QString::number(id));
    QString name;
    try {
        name = FieldDecrypt(row.AsText(QStringLiteral("FNAME")), password);
    } catch (const CipherError&) {
        // The bytes may be whole: they are written under a name that says what happened.
        name = QStringLiteral("附件%1（名称已损坏）").arg(id);
    }
    const QString path = QDir(pageFolder).filePath(names.TakeFile(name));
    // The progress callback sees the final path, with any numbering, before the bytes are read.
    if (!Report(path))
        return false;
    QByteArray data = row.AsBlob(QStringLiteral("FDATA"));
    try {
        BlobDecode(data, password);
    } catch (const Error& error) {
        throw Error(QStringLiteral("页面“%1”的附件“%2”无法读取：%3").arg(m_tree.NameAt(index), name, error.message()));
    }
    WriteFile(path, data);
    ++m_state.done;
    return true;
}

void Exporter::WriteFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw Error(QStringLiteral("无法写入文件 %1：%2").arg(path, file.errorString()));
    // A short write or a failed flush counts as failure. Only files written completely count in
    // m_result.files.
    if (file.write(bytes) != bytes.size() || !file.flush()) {
        const QString reason = file.errorString();
        file.close();
        // No half-written file is left under the name.
        file.remove();
        throw Error(QStringLiteral("无法写入文件 %1：%2").arg(path, reason));
    }
    ++m_result.files;
}

} // namespace

QString DocumentFileName(const QString& folderName)
{
    // A folder name that already has the .rtf extension, as LowerExt gives it, serves as the
    // document's name unchanged. Any other name gets .rtf appended and is then made safe.
    if (LowerExt(folderName) == QStringLiteral(".rtf"))
        return folderName;
    return FileNameFor(folderName + QStringLiteral(".rtf"));
}

ExportResult ExportPages(Notebook& notebook, const PageTreeModel& tree, const QList<int>& pages,
                         const QString& folder, ExportKind kind, const TransferProgressFn& progress)
{
    // Once sorted and deduplicated, the pages export in tree order and each chosen page only once.
    QList<int> sorted = pages;
    std::sort(sorted.begin(), sorted.end());
    sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
    Exporter exporter(notebook, tree, kind, progress);
    return exporter.Run(sorted, folder);
}

} // namespace qbk
