// Every write path of a notebook under a file system that fails: a full disk, a write or sync
// that reports an I/O error, a journal that cannot be made or removed. Each fault point of a
// clean run is failed in turn, once (a passing fault) and for good (a disk that stays full).
// Whatever happens, the operation either reports an error or succeeds; after the disk is
// back, the notebook opens and holds exactly the old state (after an error) or the new one
// (after success), and nothing is left beside it.
#include "FaultVfs.h"
#include "OlderNotebook.h"
#include "QtPrinters.h"

#include "storage/DESUnit.h"
#include "storage/Derivations.h"
#include "storage/Errors.h"
#include "storage/FuncUnit.h"
#include "storage/Layout.h"
#include "notebook/Attachments.h"
#include "notebook/Import.h"
#include "notebook/Notebook.h"
#include "notebook/NotebookFiles.h"
#include "notebook/PageTreeModel.h"
#include "notebook/PasswordChange.h"
#include "notebook/Upgrade.h"

#include <QDir>
#include <QFile>
#include <QMap>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <ostream>

using namespace qbk;
using qbk::test::FaultVfs;

namespace {

const QString kPassword = QStringLiteral("密码");
// Runs per path in the normal suite; every run costs a few key derivations.
constexpr int kSampledPoints = 30;

// What a notebook holds: its tree and, per page key, the decoded document and the
// attachments (name, decoded bytes) in row order.
using Attachment = QPair<QString, QByteArray>;
struct Snapshot {
    TreeLines tree;
    QMap<QString, QByteArray> documents;
    QMap<QString, QList<Attachment>> attachments;
    friend bool operator==(const Snapshot&, const Snapshot&) = default;
};

void PrintTo(const Snapshot& snapshot, std::ostream* out)
{
    *out << snapshot.tree.size() << " pages, " << snapshot.documents.size() << " rows:";
    for (const auto& [key, document] : snapshot.documents.asKeyValueRange())
        *out << ' ' << key.left(6).toStdString() << '(' << document.size() << ')';
    for (const auto& [key, files] : snapshot.attachments.asKeyValueRange()) {
        for (const Attachment& file : files)
            *out << ' ' << key.left(6).toStdString() << ':' << file.first.toStdString();
    }
}

QByteArray Document(const QByteArray& tag, int size)
{
    QByteArray text = QByteArray("{\\rtf1\\ansi ") + tag + ' ';
    for (int i = 0; text.size() < size; ++i)
        text += QByteArray::number(i * 7919 % 100003) + ' ';
    return text + '}';
}

const QString kFirst = u"首页"_qs;
const QString kChild = u"子页"_qs;

Snapshot Read(const QString& path, const QString& password = kPassword)
{
    Notebook book;
    book.Open(path, password, Access::ReadOnly);
    Snapshot state;
    book.LoadTree(state.tree);
    DataSet rows(book.connection());
    rows.OpenTable(u"TEXTDATA"_qs);
    for (rows.First(); !rows.Eof(); rows.Next()) {
        QByteArray document = rows.AsBlob(u"TDATA"_qs);
        BlobDecode(document, password);
        state.documents.insert(rows.AsText(u"UNIT"_qs), document);
    }
    DataSet files(book.connection());
    files.OpenTable(u"FILEDATA"_qs);
    for (files.First(); !files.Eof(); files.Next()) {
        QByteArray data = files.AsBlob(u"FDATA"_qs);
        BlobDecode(data, password);
        state.attachments[files.AsText(u"UNIT"_qs)].append({FieldDecrypt(files.AsText(u"FNAME"_qs), password), data});
    }
    return state;
}

// Files outside the notebook's folder, for attaching.
class SourceFiles {
public:
    SourceFiles()
    {
        QDir(m_dir.path()).mkdir(u"newer"_qs);
        for (const auto& [name, size] :
             {std::pair{"a.txt", 3000}, {"b.txt", 500}, {"c.txt", 5000}, {"newer/a.txt", 4000}}) {
            QFile file(m_dir.filePath(QString::fromLatin1(name)));
            if (file.open(QIODevice::WriteOnly))
                file.write(Document(QByteArray(name).replace('/', ' '), size));
        }
    }
    QString PathOf(const char* name) const { return m_dir.filePath(QString::fromLatin1(name)); }

private:
    QTemporaryDir m_dir;
};

const SourceFiles& Sources()
{
    static const SourceFiles sources;
    return sources;
}

// A folder to import: it becomes one page with its files as attachments, in name order.
class ImportSource {
public:
    static constexpr int kFiles = 3;

    ImportSource()
    {
        QDir(m_dir.path()).mkdir(Page());
        for (int i = 0; i < kFiles; ++i) {
            QFile file(Folder() + u'/' + FileName(i));
            if (file.open(QIODevice::WriteOnly))
                file.write(Content(i));
        }
    }
    static QString Page() { return u"导入"_qs; }
    static QString FileName(int i) { return QStringLiteral("%1.bin").arg(i); }
    static QByteArray Content(int i) { return Document("imported " + QByteArray::number(i), 3000 + 1000 * i); }
    QString Folder() const { return m_dir.filePath(Page()); }

    // The notebook after the page and the first files of the import are stored.
    static Snapshot After(Snapshot state, int pages, int files)
    {
        if (pages == 0)
            return state;
        state.tree.append({0, Page()});
        state.documents.insert(UnitKey(Page()), QByteArray());
        for (int i = 0; i < files; ++i)
            state.attachments[UnitKey(Page())].append({FileName(i), Content(i)});
        return state;
    }

private:
    QTemporaryDir m_dir;
};

const ImportSource& ToImport()
{
    static const ImportSource source;
    return source;
}

// The notebook every case starts from: two pages with documents of a few database pages
// each, the first with two attachments.
void WriteOldState(const QString& path)
{
    CreateNotebook(path, kPassword);
    Notebook book;
    book.Open(path, kPassword);
    book.SaveTree({{0, kFirst}, {1, kChild}});
    book.EnsurePageRow(kFirst);
    book.SavePageDocument(kFirst, Document("old first", 3000));
    book.EnsurePageRow(kChild);
    book.SavePageDocument(kChild, Document("old child", 2000));
    AddAttachment(book, kFirst, Sources().PathOf("a.txt"));
    AddAttachment(book, kFirst, Sources().PathOf("b.txt"));
}

// The same notebook in the 2.x layout, to upgrade: the file is only read, and the notebook the
// upgrade makes of it holds what WriteOldState writes.
void WriteOlderState(const QString& path)
{
    OlderNotebook older(path, kPassword);
    older.SetTree({{0, kFirst}, {1, kChild}});
    older.AddPage(kFirst, Document("old first", 3000));
    older.AddPage(kChild, Document("old child", 2000));
    older.AddFile(kFirst, u"a.txt"_qs, Document("a.txt", 3000));
    older.AddFile(kFirst, u"b.txt"_qs, Document("b.txt", 500));
}

struct WritePath {
    const char* name;
    // The file the operation makes or changes, in the test's folder.
    const char* target;
    // The operation, given the target's path; throws qbk::Error when it fails.
    std::function<void(const QString& path)> run;
    // What the target holds, given what the notebook held before and whether the operation
    // succeeded; nullopt where there is to be no file.
    std::function<std::optional<Snapshot>(Snapshot old, bool succeeded)> expected;
    // Writes a file the operation reads into the test's folder beside the notebook; none when
    // empty.
    std::function<void(const QString& folder)> prepare = {};
    // What the target holds after the error, where the error says that a part was stored;
    // when empty, what expected gives for a failure.
    std::function<std::optional<Snapshot>(Snapshot old, const Error& error)> afterError = {};
};

void PrintTo(const WritePath& path, std::ostream* out)
{
    *out << path.name;
}

// The old state after failure, the changed one after success.
std::function<std::optional<Snapshot>(Snapshot, bool)> Changes(std::function<void(Snapshot&)> change)
{
    return [change](Snapshot state, bool succeeded) {
        if (succeeded)
            change(state);
        return std::optional(state);
    };
}

template <typename Fn>
std::function<void(const QString&)> OnBook(Fn fn)
{
    return [fn](const QString& path) {
        Notebook book;
        book.Open(path, kPassword);
        fn(book);
    };
}

QString NewPageName(int i)
{
    return QStringLiteral("新页面 %1").arg(i);
}

QList<qint64> Attached(Notebook& book)
{
    return AttachmentIds(book.connection(), kFirst);
}

const WritePath kWritePaths[] = {
    {"PageStore", "book.qbk",
     OnBook([](Notebook& book) { book.SavePageDocument(kFirst, Document("new first", 6000)); }),
     Changes([](Snapshot& s) { s.documents[UnitKey(kFirst)] = Document("new first", 6000); })},
    {"TreeStore", "book.qbk",
     OnBook([](Notebook& book) {
         TreeLines tree;
         book.LoadTree(tree);
         for (int i = 0; i < 200; ++i)
             tree.append({1, NewPageName(i)});
         book.SaveTree(tree);
     }),
     Changes([](Snapshot& s) {
         for (int i = 0; i < 200; ++i)
             s.tree.append({1, NewPageName(i)});
     })},
    {"RenameRows", "book.qbk", OnBook([](Notebook& book) { book.RenamePageRows(kFirst, u"改名"_qs); }),
     Changes([](Snapshot& s) {
         s.documents.insert(UnitKey(u"改名"_qs), s.documents.take(UnitKey(kFirst)));
         s.attachments.insert(UnitKey(u"改名"_qs), s.attachments.take(UnitKey(kFirst)));
     })},
    {"DeleteRows", "book.qbk", OnBook([](Notebook& book) { book.DeletePageRows(kFirst); }),
     Changes([](Snapshot& s) {
         s.documents.remove(UnitKey(kFirst));
         s.attachments.remove(UnitKey(kFirst));
     })},
    {"AttachmentAdd", "book.qbk", OnBook([](Notebook& book) { AddAttachment(book, kFirst, Sources().PathOf("c.txt")); }),
     Changes([](Snapshot& s) { s.attachments[UnitKey(kFirst)].append({u"c.txt"_qs, Document("c.txt", 5000)}); })},
    {"AttachmentReplace", "book.qbk",
     OnBook([](Notebook& book) { AddAttachment(book, kFirst, Sources().PathOf("newer/a.txt")); }),
     Changes([](Snapshot& s) { s.attachments[UnitKey(kFirst)][0].second = Document("newer a.txt", 4000); })},
    {"AttachmentDelete", "book.qbk", OnBook([](Notebook& book) { DeleteAttachments(book, kFirst, Attached(book)); }),
     Changes([](Snapshot& s) { s.attachments.remove(UnitKey(kFirst)); })},
    {"AttachmentRename", "book.qbk",
     OnBook([](Notebook& book) { RenameAttachment(book, kFirst, Attached(book).first(), u"新名.txt"_qs); }),
     Changes([](Snapshot& s) { s.attachments[UnitKey(kFirst)][0].first = u"新名.txt"_qs; })},
    {"Create", "new.qbk", [](const QString& path) { CreateNotebook(path, kPassword); },
     [](Snapshot, bool succeeded) { return succeeded ? std::optional(Snapshot{}) : std::nullopt; }},
    {"Compaction", "book.qbk",
     [](const QString& path) {
         if (!CompactNotebook(path, kPassword))
             throw Error(QStringLiteral("压缩失败，请重试！"));
     },
     Changes([](Snapshot&) {})},
    // Given the same password again, the change rewrites every value and the file all the same.
    {"PasswordChange", "book.qbk", OnBook([](Notebook& book) { ChangeNotebookPassword(book, kPassword); }),
     Changes([](Snapshot&) {})},
    // The upgraded notebook of old.qbk holds what book.qbk holds.
    {"Upgrade", "old(3.0).qbk", [](const QString& path) { QbkUpdata(QFileInfo(path).dir().filePath(u"old.qbk"_qs), kPassword); },
     [](Snapshot old, bool succeeded) { return succeeded ? std::optional(old) : std::nullopt; },
     [](const QString& folder) { WriteOlderState(QDir(folder).filePath(u"old.qbk"_qs)); }},
    // An import that stops at a file keeps the page and the files before it, and says so.
    {"Import", "book.qbk",
     OnBook([](Notebook& book) {
         TreeLines lines;
         book.LoadTree(lines);
         PageTreeModel tree(lines);
         ImportPaths(book, tree, -1, {ToImport().Folder()});
     }),
     Changes([](Snapshot& s) { s = ImportSource::After(s, 1, ImportSource::kFiles); }), {},
     [](Snapshot old, const Error& error) {
         const auto* stopped = dynamic_cast<const ImportError*>(&error);
         if (!stopped || !stopped->stored())
             return std::optional(old);
         return std::optional(ImportSource::After(old, stopped->done().pages, stopped->done().files));
     }},
};

// The messages a failing disk may end in; anything else (above all "wrong password") is not
// a clear account of what happened.
bool IsClearDiskMessage(const QString& message)
{
    static const QStringList known = {u"database or disk is full"_qs, u"disk I/O error"_qs,
                                      u"unable to open database file"_qs, u"压缩失败，请重试！"_qs};
    if (known.contains(message))
        return true;
    // An import names the file it stopped at and the cause, then whether what came before it
    // was stored; when it was not, the engine's own words say why (an engine that undid the
    // transaction on the first fault says only that).
    static const QRegularExpression import(
        QStringLiteral("^无法导入“[^”]+”：(database or disk is full|disk I/O error|unable to open database file)"
                       "(\\n在此之前导入的 \\d+ 个页面和 \\d+ 个文件已保存。|\\n导入的内容都未能保存："
                       "(database or disk is full|disk I/O error|unable to open database file|"
                       "The change was undone after an earlier failure))?$"));
    if (import.match(message).hasMatch())
        return true;
    // A failed password change names the cause between these two.
    static const QRegularExpression passwordChange(
        QStringLiteral("^密码没有修改：(磁盘空间不足|读写文件出错：disk I/O error|disk I/O error|database or disk is full|"
                       "unable to open database file)。笔记本“[^”]+”没有改动，仍使用原来的密码。$"));
    return passwordChange.match(message).hasMatch();
}

class FaultInjection : public ::testing::TestWithParam<WritePath> {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        m_path = m_dir.filePath(u"book.qbk"_qs);
        m_target = m_dir.filePath(QString::fromLatin1(GetParam().target));
        WriteOldState(m_path);
        m_old = Read(m_path);
        if (GetParam().prepare)
            GetParam().prepare(m_dir.path());
        for (const QString& name : QDir(m_dir.path()).entryList(QDir::Files | QDir::Hidden)) {
            QFile file(m_dir.filePath(name));
            ASSERT_TRUE(file.open(QIODevice::ReadOnly));
            m_pristine.insert(name, file.readAll());
        }
        m_vfs = &FaultVfs::Install();
        m_vfs->LimitTo(m_dir.path());
    }

    void TearDown() override { m_vfs->Reset(); }

    void Restore()
    {
        for (const QString& name : QDir(m_dir.path()).entryList(QDir::Files | QDir::Hidden))
            QFile::remove(m_dir.filePath(name));
        for (const auto& [name, bytes] : m_pristine.asKeyValueRange()) {
            QFile file(m_dir.filePath(name));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            ASSERT_EQ(file.write(bytes), bytes.size());
        }
    }

    // Runs the path with the fault armed by arm(); returns whether it reported an error.
    // Checks the message, the state after the disk is back, and what lies in the folder.
    void RunWithFault(const std::function<void()>& arm, const std::string& label)
    {
        SCOPED_TRACE(label);
        Restore();
        m_vfs->Reset();
        arm();
        bool failed = false;
        std::optional<Snapshot> expected;
        try {
            GetParam().run(m_target);
            expected = GetParam().expected(m_old, true);
        } catch (const Error& error) {
            failed = true;
            EXPECT_TRUE(IsClearDiskMessage(error.message())) << error.message().toStdString();
            expected = GetParam().afterError ? GetParam().afterError(m_old, error) : GetParam().expected(m_old, false);
        }
        const bool injected = m_vfs->Injected();
        m_vfs->Reset();
        if (failed) {
            EXPECT_TRUE(injected) << "an error without a fault";
        }
        QStringList files = m_pristine.keys();
        if (expected && !files.contains(QFileInfo(m_target).fileName()))
            files << QFileInfo(m_target).fileName();
        files.sort();
        if (!expected) {
            EXPECT_FALSE(QFileInfo::exists(m_target)) << "a failed operation left its file";
        } else {
            try {
                EXPECT_EQ(Read(m_target), *expected)
                    << (failed ? "an error, yet the notebook changed" : "success, yet the change is missing");
            } catch (const Error& error) {
                ADD_FAILURE() << "the notebook does not open after the fault: " << error.message().toStdString();
            }
        }
        if (m_target != m_path) {
            EXPECT_EQ(Read(m_path), m_old) << "the notebook beside it changed";
        }
        for (const auto& [name, bytes] : m_pristine.asKeyValueRange()) {
            QFile file(m_dir.filePath(name));
            if (m_dir.filePath(name) != m_target && file.open(QIODevice::ReadOnly)) {
                EXPECT_TRUE(file.readAll() == bytes) << name.toStdString() << ", which is only read, changed";
            }
        }
        EXPECT_EQ(QDir(m_dir.path()).entryList(QDir::Files | QDir::Hidden), files) << "files left behind";
        ++m_tried;
    }

    // The faults come from the VFS, not the medium, so a memory-backed folder serves where
    // there is one and spares the hundreds of real syncs a run makes.
    QTemporaryDir m_dir{QFileInfo(u"/dev/shm"_qs).isWritable() ? u"/dev/shm/qbk-faults-XXXXXX"_qs
                                                                : QDir::tempPath() + u"/qbk-faults-XXXXXX"_qs};
    QString m_path;
    QString m_target;
    Snapshot m_old;
    // The files of the folder before the operation, by name.
    QMap<QString, QByteArray> m_pristine;
    FaultVfs* m_vfs = nullptr;
    int m_tried = 0;
};

// The normal run fails an even spread of the points, each with one kind of fault in turn;
// QBK_EXHAUSTIVE=1 fails every point with every kind.
TEST_P(FaultInjection, EveryFaultPointEndsInAnErrorOrTheNewStateAndNothingIsLost)
{
    Restore();
    m_vfs->Reset();
    GetParam().run(m_target);
    const int points = m_vfs->PointsSeen();
    ASSERT_GT(points, 0);
    ASSERT_EQ(Read(m_target), GetParam().expected(m_old, true));

    const std::pair<FaultVfs::Fault, const char*> faults[] = {
        {FaultVfs::Fault::Once, " fails once"},
        {FaultVfs::Fault::IoErrorOnce, " gives an I/O error"},
        {FaultVfs::Fault::DiskFull, " finds the disk full"},
    };
    const bool exhaustive = qEnvironmentVariableIntValue("QBK_EXHAUSTIVE") != 0;
    const int stride = exhaustive ? 1 : (points + kSampledPoints - 1) / kSampledPoints;
    for (int n = 0; n < points; n += stride) {
        for (int k = 0; k < 3; ++k) {
            if (!exhaustive && k != (n / stride) % 3)
                continue;
            const auto& [fault, what] = faults[k];
            RunWithFault([&] { m_vfs->FailAt(n, fault); }, "point " + std::to_string(n) + what);
        }
    }
    RunWithFault([&] { m_vfs->FailSyncs(); }, "every sync fails");
    std::printf("[ faults   ] %s: %d fault points, %d runs with a fault\n", GetParam().name, points, m_tried);
}

TEST_P(FaultInjection, ADiskThatRunsFullPartWayLosesNothing)
{
    // Room for a growing share of what a clean run writes.
    for (const qint64 budget : {qint64(0), qint64(100), qint64(1024), qint64(4096), qint64(16384), qint64(65536)})
        RunWithFault([&] { m_vfs->FailWritesAfterBytes(budget); }, "room for " + std::to_string(budget) + " bytes");
    std::printf("[ faults   ] %s: %d runs on a disk that fills up\n", GetParam().name, m_tried);
}

INSTANTIATE_TEST_SUITE_P(Paths, FaultInjection, ::testing::ValuesIn(kWritePaths),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace

namespace {

// A change to another password under a failing disk: the notebook ends under the old password
// exactly as it was (after an error) or under the new one with every value (after success).
TEST(PasswordChangeFaults, EndUnderTheOldPasswordUnchangedOrTheNewOneWhole)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(u"book.qbk"_qs);
    WriteOldState(path);
    const Snapshot before = Read(path);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray pristine = file.readAll();
    file.close();
    const QString newPassword = u"新密码"_qs;
    auto restore = [&] {
        for (const QString& name : QDir(dir.path()).entryList(QDir::Files | QDir::Hidden))
            QFile::remove(dir.filePath(name));
        QFile out(path);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(pristine);
    };
    FaultVfs& vfs = FaultVfs::Install();
    vfs.LimitTo(dir.path());
    auto change = [&] {
        Notebook book;
        book.Open(path, kPassword);
        ChangeNotebookPassword(book, newPassword);
    };
    vfs.Reset();
    change();
    const int points = vfs.PointsSeen();
    int failures = 0;
    int tried = 0;
    // The same-password run among the write paths samples the points more densely.
    for (int n = 0; n < points; n += std::max(1, points / 12)) {
        SCOPED_TRACE("fault point " + std::to_string(n));
        restore();
        vfs.Reset();
        vfs.FailAt(n, n % 2 ? FaultVfs::Fault::DiskFull : FaultVfs::Fault::IoErrorOnce);
        ++tried;
        bool failed = false;
        try {
            change();
        } catch (const Error&) {
            failed = true;
        }
        vfs.Reset();
        if (failed) {
            ++failures;
            QFile after(path);
            ASSERT_TRUE(after.open(QIODevice::ReadOnly));
            EXPECT_EQ(after.readAll(), pristine);
        } else {
            EXPECT_EQ(Read(path, newPassword), before);
        }
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{u"book.qbk"_qs});
    }
    EXPECT_GT(failures, 0);
    std::printf("[ faults   ] PasswordChange to a new password: %d fault points, %d runs with a fault, %d errors\n",
                points, tried, failures);
    vfs.LimitTo(QString());
}

} // namespace
