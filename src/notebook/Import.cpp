#include "Import.h"

#include "Attachments.h"
#include "PageDocuments.h"

#include "storage/Derivations.h"
#include "storage/FuncUnit.h"
#include "storage/PageRows.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSet>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <dirent.h>
#include <sys/stat.h>

namespace qbk {

namespace {

enum class EntryKind { File, Folder, FolderLink, Other, Missing };

// What is at path. A symbolic link counts as what it points to, except that a link to a
// folder is FolderLink unless followFolderLinks (a folder the user chose by a link to it).
EntryKind KindOf(const QString& path, bool followFolderLinks)
{
    const QByteArray native = QFile::encodeName(path);
    struct stat status {};
    if (::lstat(native.constData(), &status) != 0)
        return EntryKind::Missing;
    const bool link = S_ISLNK(status.st_mode);
    if (link && ::stat(native.constData(), &status) != 0)
        return EntryKind::Other;   // a broken link
    if (S_ISREG(status.st_mode))
        return EntryKind::File;
    if (S_ISDIR(status.st_mode))
        return link && !followFolderLinks ? EntryKind::FolderLink : EntryKind::Folder;
    return EntryKind::Other;
}

QString SystemReason(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// The names in a folder (hidden ones too), in name order. Throws Error when the folder cannot
// be read.
QStringList FolderEntries(const QString& path)
{
    DIR* folder = ::opendir(QFile::encodeName(path).constData());
    if (!folder)
        throw Error(QStringLiteral("无法读取文件夹：%1").arg(SystemReason(errno)));
    QStringList names;
    errno = 0;
    while (const dirent* entry = ::readdir(folder)) {
        const char* name = entry->d_name;
        if (std::strcmp(name, ".") != 0 && std::strcmp(name, "..") != 0)
            names << QFile::decodeName(name);
        errno = 0;
    }
    const int error = errno;
    ::closedir(folder);
    if (error != 0)
        throw Error(QStringLiteral("无法读取文件夹：%1").arg(SystemReason(error)));
    std::sort(names.begin(), names.end());
    return names;
}

// An import is planned first, by walking the disk, and then carried out step by step, so that
// the files are counted before the first is stored and the tree is stored once at the end.
struct Step {
    enum class Kind {
        Page,   // make the page block[page]
        File,   // store the file at path into the page block[page]
        Skip,   // nothing for path (reason)
        Stop,   // the import stops at path (message)
    };
    Kind kind = Kind::Page;
    QString path;
    int page = -1;
    bool document = false;
    SkippedPath::Reason reason = SkippedPath::Reason::NameTaken;
    QString message;
};

class Importer {
public:
    Importer(Notebook& notebook, const PageTreeModel& tree, const TransferProgressFn& progress)
        : m_notebook(notebook)
        , m_tree(tree)
        , m_progress(progress)
        , m_stored(StoredPages(notebook.connection()))
    {
    }

    // Walks the paths; false when the walk was cancelled.
    bool Plan(const QStringList& paths)
    {
        for (const QString& path : paths) {
            if (!AddFileUnit(QDir::cleanPath(path), PageNameForPath(path), 0, true))
                return false;
            if (m_stopped)
                break;
        }
        return true;
    }

    ImportResult Run(PageTreeModel& tree, int parent);

private:
    // Plans the page for path under the page being planned at depth - 1 (the import's parent
    // for depth 0) and, for a folder, its subtree. False when cancelled.
    bool AddFileUnit(const QString& path, const QString& name, int depth, bool chosen);
    // Plans storing the file at path into the planned page.
    void UnitAddFile(int page, const QString& path, const QString& fileName);
    // Stores one planned file.
    void StoreFile(const Step& step);

    void Skip(const QString& path, SkippedPath::Reason reason)
    {
        Step step;
        step.kind = Step::Kind::Skip;
        step.path = path;
        step.reason = reason;
        m_steps.append(step);
    }
    void Stop(const QString& path, const QString& message)
    {
        Step step;
        step.kind = Step::Kind::Stop;
        step.path = path;
        step.message = message;
        m_steps.append(step);
        m_stopped = true;
    }
    bool Report(const QString& path)
    {
        m_state.path = path;
        return !m_progress || m_progress(m_state);
    }

    Notebook& m_notebook;
    const PageTreeModel& m_tree;
    const TransferProgressFn& m_progress;
    const QHash<QString, StoredPage> m_stored;

    TreeLines m_block;            // the new pages in tree order, levels counted from 0
    QSet<QString> m_planned;
    QList<Step> m_steps;
    QList<qint64> m_textRows;     // the text row of each page made
    TransferProgress m_state;
    bool m_stopped = false;
};

bool Importer::AddFileUnit(const QString& path, const QString& name, int depth, bool chosen)
{
    if (!PageTreeModel::IsStorableName(name)) {
        Skip(path, SkippedPath::Reason::NameNotStorable);
        return true;
    }
    if (m_tree.IsNameTaken(name) || m_planned.contains(name)) {
        Skip(path, SkippedPath::Reason::NameTaken);
        return true;
    }
    if (m_stored.value(UnitKey(name)).HoldsContent()) {
        Skip(path, SkippedPath::Reason::HeldByOldRows);
        return true;
    }
    const EntryKind kind = KindOf(path, chosen);
    if (kind == EntryKind::Missing || kind == EntryKind::Other) {
        // A chosen path is one the user asked for by name: say why nothing came of it.
        if (chosen)
            Stop(path, kind == EntryKind::Missing ? QStringLiteral("文件或文件夹不存在") : QStringLiteral("不是文件或文件夹"));
        else
            Skip(path, SkippedPath::Reason::NotAFile);
        return true;
    }
    if (kind == EntryKind::FolderLink) {
        Skip(path, SkippedPath::Reason::FolderLink);
        return true;
    }

    const int page = int(m_block.size());
    m_block.append(TreeLine{depth, name});
    m_planned.insert(name);
    Step step;
    step.kind = Step::Kind::Page;
    step.path = path;
    step.page = page;
    m_steps.append(step);

    if (kind == EntryKind::File) {
        UnitAddFile(page, path, name);
        return true;
    }
    // While the walk goes on, the count is not known yet.
    if (m_progress && !m_progress(TransferProgress{0, 0, path}))
        return false;
    QStringList entries;
    try {
        entries = FolderEntries(path);
    } catch (const Error& error) {
        Stop(path, error.message());
        return true;
    }
    const QDir folder(path);
    for (const QString& entry : entries) {
        const QString entryPath = folder.filePath(entry);
        switch (KindOf(entryPath, false)) {
        case EntryKind::File:
            UnitAddFile(page, entryPath, entry);
            break;
        case EntryKind::Folder:
            if (!AddFileUnit(entryPath, entry, depth + 1, false))
                return false;
            break;
        case EntryKind::FolderLink:
            Skip(entryPath, SkippedPath::Reason::FolderLink);
            break;
        case EntryKind::Other:
        case EntryKind::Missing:
            Skip(entryPath, SkippedPath::Reason::NotAFile);
            break;
        }
        if (m_stopped)
            break;
    }
    return true;
}

void Importer::UnitAddFile(int page, const QString& path, const QString& fileName)
{
    Step step;
    step.kind = Step::Kind::File;
    step.path = path;
    step.page = page;
    step.document = IsPageDocumentFile(fileName, m_block[page].name);
    m_steps.append(step);
    ++m_state.total;
}

void Importer::StoreFile(const Step& step)
{
    const QString& page = m_block[step.page].name;
    if (!step.document) {
        AddNewAttachment(m_notebook, page, step.path);
        return;
    }
    QByteArray document = ReadWholeFile(step.path, kMaxDocumentSize);
    BlobEncode(document, m_notebook.Password());
    DataSet row(m_notebook.connection());
    row.OpenQuery(QStringLiteral("SELECT * FROM TEXTDATA WHERE INUM=") + QString::number(m_textRows[step.page]));
    row.Edit();
    row.SetBlob(QStringLiteral("TDATA"), document);
    row.Post();
}

// The message of a failure at path, naming the file when the failure's own text does not.
QString FailureText(const QString& path, const QString& reason)
{
    if (reason.contains(path) || reason.contains(QFileInfo(path).fileName()))
        return reason;
    return QStringLiteral("无法导入“%1”：%2").arg(path, reason);
}

ImportResult Importer::Run(PageTreeModel& tree, int parent)
{
    ImportResult result;
    Connection& connection = m_notebook.connection();
    Transaction transaction(connection);
    QString failedPath;
    QString failure;
    for (const Step& step : m_steps) {
        if (step.kind == Step::Kind::Skip) {
            result.skipped.append({step.path, step.reason});
            continue;
        }
        if (step.kind == Step::Kind::Stop) {
            failedPath = step.path;
            failure = FailureText(step.path, step.message);
            break;
        }
        if (!Report(step.path)) {
            result.cancelled = true;
            break;
        }
        try {
            // Each page and each file is whole or absent.
            Transaction one(connection);
            if (step.kind == Step::Kind::Page) {
                const QString key = UnitKey(m_block[step.page].name);
                // Empty rows of an earlier page of that name would hide the new page's.
                if (m_stored.contains(key))
                    DeletePageRows(connection, {key});
                DataSet row(connection);
                // No row has the number 0: an empty set to append to.
                row.OpenQuery(QStringLiteral("SELECT * FROM TEXTDATA WHERE INUM=0"));
                row.Append();
                row.SetText(QStringLiteral("UNIT"), key);
                row.Post();
                m_textRows.append(row.AsText(QStringLiteral("INUM")).toLongLong());
            } else if (KindOf(step.path, false) == EntryKind::File) {
                StoreFile(step);
            } else {
                result.skipped.append({step.path, SkippedPath::Reason::NotAFile});
            }
            one.Commit();
        } catch (const Error& error) {
            failedPath = step.path;
            failure = FailureText(step.path, error.message());
            break;
        } catch (const std::exception& error) {
            failedPath = step.path;
            failure = FailureText(step.path, QString::fromLocal8Bit(error.what()));
            break;
        }
        if (step.kind == Step::Kind::Page) {
            ++result.pages;
        } else {
            ++result.files;
            ++m_state.done;
        }
    }

    // The pages made are a leading part of the planned block, in tree order.
    TreeLines lines = tree.Lines();
    const int position = parent < 0 ? tree.Count() : tree.SubtreeEnd(parent);
    const int level = parent < 0 ? 0 : tree.LevelAt(parent) + 1;
    lines.insert(position, result.pages, TreeLine{});
    for (int i = 0; i < result.pages; ++i)
        lines[position + i] = TreeLine{level + m_block[i].level, m_block[i].name};
    try {
        if (result.pages > 0)
            m_notebook.SaveTree(lines);
        transaction.Commit();
    } catch (const Error& error) {
        if (failure.isEmpty())
            throw;
        throw ImportError(failure + QStringLiteral("\n导入的内容都未能保存：") + error.message(), failedPath, {}, false);
    }
    tree = PageTreeModel(std::move(lines));
    if (!failure.isEmpty()) {
        if (result.pages > 0)
            failure += QStringLiteral("\n在此之前导入的 %1 个页面和 %2 个文件已保存。").arg(result.pages).arg(result.files);
        throw ImportError(failure, failedPath, result, true);
    }
    return result;
}

} // namespace

QString PageNameForPath(const QString& path)
{
    const QString clean = QDir::cleanPath(path);
    return clean.mid(clean.lastIndexOf(u'/') + 1);
}

bool IsPageDocumentFile(const QString& fileName, const QString& pageName)
{
    const QString extension = LowerExt(fileName);
    if (extension.isEmpty() || !QStringLiteral(".txt.rtf").contains(extension))
        return false;
    return fileName == pageName || fileName == pageName + QStringLiteral(".rtf");
}

ImportResult ImportPaths(Notebook& notebook, PageTreeModel& tree, int parent, const QStringList& paths,
                         const TransferProgressFn& progress)
{
    notebook.RequireWritable();
    Importer importer(notebook, tree, progress);
    if (!importer.Plan(paths)) {
        ImportResult cancelled;
        cancelled.cancelled = true;
        return cancelled;
    }
    return importer.Run(tree, parent);
}

} // namespace qbk
