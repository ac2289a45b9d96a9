/*
 * Drives OpenNotebook, CreateNotebook and WriteNotebookCopy against files in a temporary folder.
 * OpenNotebook answers with an OpenResult whose outcome is Opened, OlderLayout or Refused, along
 * with a refusal reason and a message naming the file. The tests check each answer, that a refusal
 * leaves the file's bytes as they were with no journal, and that Notebook::Open reports the same
 * reason through OpenError. Other tests hold a lock from a forked process, open copies left by a
 * crash in the middle of a change, and check that a failed create or copy leaves no file behind.
 */
#include "CrashedFile.h"

#include "notebook/NotebookFiles.h"
#include "notebook/Opening.h"
#include "storage/Derivations.h"
#include "storage/Layout.h"

#include "TestSupport.h"

#include <QDir>
#include <QFile>

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

using namespace qbk;

namespace {

// Returns an empty array for a path that cannot be opened, such as a missing file or a folder, so
// the before-and-after comparison works for those cases too.
QByteArray Contents(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Used only to name the outcome in failure messages; "?" covers any value outside the three
// enumerators.
const char* OutcomeName(OpenResult::Outcome outcome)
{
    switch (outcome) {
    case OpenResult::Outcome::Opened: return "opened";
    case OpenResult::Outcome::OlderLayout: return "older layout";
    case OpenResult::Outcome::Refused: return "refused";
    }
    return "?";
}

} // namespace

class OpeningTest : public TempDirTest {
protected:
    // Creates a notebook, stores the tree through a Notebook local to this helper, and returns the
    // path.
    QString MakeBook(const QString& name, const QString& password, const TreeLines& tree)
    {
        const QString path = PathOf(name);
        CreateNotebook(path, password);
        Notebook book;
        book.Open(path, password);
        book.SaveTree(tree);
        return path;
    }

    TreeLines TreeOf(Notebook& book)
    {
        TreeLines lines;
        book.LoadTree(lines);
        return lines;
    }

    // Lists files and folders but not . and .., so a test can tell that no journal or temporary
    // file was left.
    QStringList Files() const { return QDir(m_dir.path()).entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot); }
};

TEST_F(OpeningTest, TheRightPasswordOpensWithOneConnection)
{
    const QString path = MakeBook(u"book.qbk"_qs, u"密码"_qs, {{0, u"A"_qs}});
    OpenResult result = OpenNotebook(path, u"密码"_qs);
    ASSERT_EQ(result.outcome, OpenResult::Outcome::Opened) << result.message.toStdString();
    EXPECT_TRUE(result.notebook.IsOpen());
    EXPECT_EQ(result.notebook.Path(), path);
    EXPECT_EQ(result.notebook.Password(), u"密码"_qs);
    EXPECT_FALSE(result.notebook.IsReadOnly());
    EXPECT_EQ(TreeOf(result.notebook), (TreeLines{{0, u"A"_qs}}));

    // A second, read-only open of the same file while the first is still open; its SaveTree
    // throws, and the first notebook's tree stays unchanged.
    OpenResult reader = OpenNotebook(path, u"密码"_qs, Access::ReadOnly);
    ASSERT_EQ(reader.outcome, OpenResult::Outcome::Opened);
    EXPECT_TRUE(reader.notebook.IsReadOnly());
    EXPECT_THROW(reader.notebook.SaveTree({}), Error);
    EXPECT_EQ(TreeOf(result.notebook), (TreeLines{{0, u"A"_qs}}));
}

// One file to be refused. make builds it in the given folder, and outcome and refusal are what
// OpenNotebook must answer; refusal is compared only when the outcome is Refused.
struct RefusalCase {
    const char* name;
    std::function<QString(const QString& folder)> make;   // makes the file, returns its path
    OpenResult::Outcome outcome;
    OpenRefusal refusal;
    friend void PrintTo(const RefusalCase& c, std::ostream* out) { *out << c.name; }
};

class RefusalTest : public TempDirTest, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(RefusalTest, SaysWhatIsWrongAndLeavesTheFileAsItWas)
{
    const RefusalCase& c = GetParam();
    const QString path = c.make(m_dir.path());
    const QByteArray before = Contents(path);
    // Every case is opened with the password right.
    OpenResult result = OpenNotebook(path, u"right"_qs);
    EXPECT_EQ(result.outcome, c.outcome) << OutcomeName(result.outcome) << ": " << result.message.toStdString();
    if (c.outcome == OpenResult::Outcome::Refused) {
        EXPECT_EQ(result.refusal, c.refusal) << result.message.toStdString();
    }
    EXPECT_FALSE(result.notebook.IsOpen());
    // The message must name the file.
    EXPECT_TRUE(result.message.contains(QFileInfo(path).fileName())) << result.message.toStdString();
    // Only a wrong password is called one.
    EXPECT_EQ(result.message.contains(u"密码"_qs), c.refusal == OpenRefusal::WrongPassword
                                                      && c.outcome == OpenResult::Outcome::Refused)
        << result.message.toStdString();
    // Opening must not write: the bytes are unchanged and no journal remains.
    EXPECT_EQ(Contents(path), before);
    EXPECT_FALSE(QFile::exists(path + u"-journal"_qs));

    // The same answer for a caller that takes a refusal as an error.
    if (c.outcome == OpenResult::Outcome::Refused) {
        // Notebook::Open must throw an OpenError carrying the same refusal; reaching the next line
        // means the file opened, which fails the test.
        Notebook book;
        try {
            book.Open(path, u"right"_qs);
            ADD_FAILURE() << "opened";
        } catch (const OpenError& error) {
            EXPECT_EQ(error.refusal(), c.refusal);
        }
    }
}

// Writes the bytes to a new file in folder and returns its full path; the QFile closes when it
// goes out of scope.
QString WriteBytes(const QString& folder, const QString& name, const QByteArray& bytes)
{
    QFile file(folder + u'/' + name);
    file.open(QIODevice::WriteOnly);
    file.write(bytes);
    return file.fileName();
}

INSTANTIATE_TEST_SUITE_P(
    Files, RefusalTest,
    ::testing::Values(
        RefusalCase{"Missing", [](const QString& folder) { return folder + u"/none.qbk"_qs; },
                    OpenResult::Outcome::Refused, OpenRefusal::Missing},
        RefusalCase{"Folder",
                    [](const QString& folder) {
                        QDir(folder).mkdir(u"folder.qbk"_qs);
                        return folder + u"/folder.qbk"_qs;
                    },
                    OpenResult::Outcome::Refused, OpenRefusal::NotANotebook},
        RefusalCase{"EmptyFile", [](const QString& folder) { return WriteBytes(folder, u"empty.qbk"_qs, {}); },
                    OpenResult::Outcome::Refused, OpenRefusal::NotANotebook},
        RefusalCase{"TextFile",
                    [](const QString& folder) { return WriteBytes(folder, u"text.qbk"_qs, "this is not a notebook"); },
                    OpenResult::Outcome::Refused, OpenRefusal::NotANotebook},
        RefusalCase{"ZeroPages",
                    [](const QString& folder) { return WriteBytes(folder, u"zeros.qbk"_qs, QByteArray(4096, '\0')); },
                    OpenResult::Outcome::Refused, OpenRefusal::NotANotebook},
        RefusalCase{"PlainDatabase",
                    [](const QString& folder) {
                        // The 16 bytes include the terminating zero, so the file starts with the
                        // header of an SQLite database that has no key, and it is still not a
                        // notebook.
                        QByteArray header("SQLite format 3", 16);
                        return WriteBytes(folder, u"plain.qbk"_qs, header + QByteArray(1024 - 16, '\x01'));
                    },
                    OpenResult::Outcome::Refused, OpenRefusal::NotANotebook},
        RefusalCase{"WrongPassword",
                    [](const QString& folder) {
                        const QString path = folder + u"/other.qbk"_qs;
                        // Made under other and opened with right; this is the only case that
                        // counts as a wrong password.
                        CreateNotebook(path, u"other"_qs);
                        return path;
                    },
                    OpenResult::Outcome::Refused, OpenRefusal::WrongPassword},
        RefusalCase{"CutShort",
                    [](const QString& folder) {
                        const QString path = folder + u"/cut.qbk"_qs;
                        CreateNotebook(path, u"other"_qs);
                        QFile file(path);
                        file.open(QIODevice::ReadWrite);
                        // Cutting 100 bytes off a notebook made under another password gives
                        // NotANotebook, not WrongPassword.
                        file.resize(file.size() - 100);
                        return path;
                    },
                    OpenResult::Outcome::Refused, OpenRefusal::NotANotebook},
        RefusalCase{"NoNotebookTables",
                    [](const QString& folder) {
                        const QString path = folder + u"/tables.qbk"_qs;
                        // Keyed with the right key but holding no notebook tables, so the file
                        // counts as damaged.
                        Connection::CreateFile(path, DbPassword(u"right"_qs));
                        return path;
                    },
                    OpenResult::Outcome::Refused, OpenRefusal::Damaged},
        RefusalCase{"OlderLayout",
                    [](const QString& folder) {
                        const QString path = folder + u"/old.qbk"_qs;
                        // The older key of the right password gives OlderLayout rather than a
                        // refusal.
                        Connection::CreateFile(path, LegacyDbPassword(u"right"_qs));
                        return path;
                    },
                    OpenResult::Outcome::OlderLayout, OpenRefusal::Missing}),
    [](const ::testing::TestParamInfo<RefusalCase>& info) { return std::string(info.param.name); });

TEST_F(OpeningTest, AFileLockedByAnotherProgramIsToldApart)
{
    const QString path = MakeBook(u"locked.qbk"_qs, u"pw"_qs, {{0, u"A"_qs}});
    // The pipe makes the parent wait until the child holds the lock.
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    // The child opens the notebook, takes an exclusive transaction, signals the parent, and waits
    // until it is killed.
    if (child == 0) {
        Notebook holder;
        holder.Open(path, u"pw"_qs);
        holder.connection().Execute(u"BEGIN EXCLUSIVE"_qs);
        (void)!write(ready[1], "x", 1);
        pause();
        _exit(0);
    }
    char byte = 0;
    // Returns only once the child has written, so OpenNotebook runs while the exclusive lock is
    // held.
    ASSERT_EQ(read(ready[0], &byte, 1), 1);
    OpenResult result = OpenNotebook(path, u"pw"_qs);
    // The child is killed only after the open, then reaped so no process is left behind.
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    close(ready[0]);
    close(ready[1]);
    EXPECT_EQ(result.outcome, OpenResult::Outcome::Refused);
    // A lock is reported as its own reason, apart from a wrong password or damage.
    EXPECT_EQ(result.refusal, OpenRefusal::Locked) << result.message.toStdString();
}

class CrashRecoveryTest : public OpeningTest {};

TEST_F(CrashRecoveryTest, EveryOpenPlaysBackTheJournalACrashLeft)
{
    const TreeLines oldTree = {{0, u"Old"_qs}, {1, u"Child"_qs}};
    const QString source = MakeBook(u"source.qbk"_qs, u"pw"_qs, oldTree);
    // Both access modes, read-only included, must play back the journal.
    for (const Access access : {Access::ReadOnly, Access::ReadWrite}) {
        const QString crashed = PathOf(u"crashed.qbk"_qs);
        MakeCrashedCopy(source, u"pw"_qs, {{0, u"New"_qs}}, crashed);
        ASSERT_NE(Contents(crashed), Contents(source)) << "the crash changed the file in part";

        OpenResult result = OpenNotebook(crashed, u"pw"_qs, access);
        ASSERT_EQ(result.outcome, OpenResult::Outcome::Opened) << result.message.toStdString();
        // After playback the file holds the tree from before the crash, the page New loads empty,
        // and no journal remains.
        EXPECT_EQ(TreeOf(result.notebook), oldTree);
        EXPECT_TRUE(result.notebook.LoadPageDocument(u"New"_qs).isEmpty());
        EXPECT_FALSE(QFile::exists(crashed + u"-journal"_qs));
    }
}

TEST_F(CrashRecoveryTest, AWrongPasswordDoesNotSpoilTheRecovery)
{
    const TreeLines oldTree = {{0, u"Old"_qs}};
    const QString source = MakeBook(u"source.qbk"_qs, u"pw"_qs, oldTree);
    const QString crashed = PathOf(u"crashed.qbk"_qs);
    MakeCrashedCopy(source, u"pw"_qs, {{0, u"New"_qs}}, crashed);
    // A refused attempt with the wrong password comes first; the read-only open that follows must
    // still play back the journal and show the old tree.
    EXPECT_EQ(OpenNotebook(crashed, u"wrong"_qs).refusal, OpenRefusal::WrongPassword);
    OpenResult result = OpenNotebook(crashed, u"pw"_qs, Access::ReadOnly);
    ASSERT_EQ(result.outcome, OpenResult::Outcome::Opened) << result.message.toStdString();
    EXPECT_EQ(TreeOf(result.notebook), oldTree);
}

class CreateNotebookTest : public OpeningTest {};

TEST_F(CreateNotebookTest, MakesAnEmptyNotebookAndNothingElse)
{
    const QString path = PathOf(u"new.qbk"_qs);
    CreateNotebook(path, u"pw"_qs);
    // Only the notebook file exists after creation.
    EXPECT_EQ(Files(), QStringList{u"new.qbk"_qs});
    OpenResult result = OpenNotebook(path, u"pw"_qs);
    ASSERT_EQ(result.outcome, OpenResult::Outcome::Opened);
    EXPECT_TRUE(TreeOf(result.notebook).isEmpty());
}

TEST_F(CreateNotebookTest, NeverReplacesAFile)
{
    const QString path = WriteBytes(m_dir.path(), u"taken.qbk"_qs, "someone's file");
    // An existing file makes CreateNotebook throw; the file keeps its bytes and no other file
    // appears.
    EXPECT_THROW(CreateNotebook(path, u"pw"_qs), Error);
    EXPECT_EQ(Contents(path), QByteArray("someone's file"));
    EXPECT_EQ(Files(), QStringList{u"taken.qbk"_qs});
}

TEST_F(CreateNotebookTest, AFailureLeavesNothingBehind)
{
    {
        // A disk that fills up after the first page.
        FileSizeLimit limit(1024);
        EXPECT_THROW(CreateNotebook(PathOf(u"full.qbk"_qs), u"pw"_qs), Error);
    }
    // No partial file or journal remains after the size limit stops the write.
    EXPECT_EQ(Files(), QStringList{});
    // A path inside a folder that does not exist also fails, and creates nothing.
    EXPECT_THROW(CreateNotebook(PathOf(u"no such folder/new.qbk"_qs), u"pw"_qs), Error);
    EXPECT_EQ(Files(), QStringList{});
}

class NotebookCopyTest : public OpeningTest {};

TEST_F(NotebookCopyTest, KeepsANotebookWhoseFileWasRemovedWhileOpen)
{
    const QString path = PathOf(u"gone.qbk"_qs);
    CreateNotebook(path, u"pw"_qs);
    OpenResult opened = OpenNotebook(path, u"pw"_qs);
    ASSERT_EQ(opened.outcome, OpenResult::Outcome::Opened);
    Notebook& book = opened.notebook;
    book.SaveTree({{0, u"Page"_qs}});
    book.SavePageDocument(u"Page"_qs, "words");
    // The file is removed while the notebook stays open; the copy is written from the open
    // notebook alone.
    ASSERT_TRUE(QFile::remove(path));

    const QString copy = PathOf(u"kept.qbk"_qs);
    WriteNotebookCopy(book, copy);
    EXPECT_EQ(Files(), QStringList{u"kept.qbk"_qs});
    // The copy opens with the same password and holds the tree and the page's document.
    OpenResult kept = OpenNotebook(copy, u"pw"_qs);
    ASSERT_EQ(kept.outcome, OpenResult::Outcome::Opened) << kept.message.toStdString();
    EXPECT_EQ(TreeOf(kept.notebook), (TreeLines{{0, u"Page"_qs}}));
    EXPECT_EQ(kept.notebook.LoadPageDocument(u"Page"_qs), QByteArray("words"));

    // Over a file the user chose to replace; a failure leaves that file as it was.
    const QString chosen = WriteBytes(m_dir.path(), u"chosen.qbk"_qs, "replace me");
    {
        // With room for only 1024 bytes the copy fails; the chosen file keeps its bytes and no
        // other file is left.
        FileSizeLimit limit(1024);
        EXPECT_THROW(WriteNotebookCopy(book, chosen), Error);
    }
    EXPECT_EQ(Contents(chosen), QByteArray("replace me"));
    EXPECT_EQ(Files(), (QStringList{u"chosen.qbk"_qs, u"kept.qbk"_qs}));
    // Without the limit the copy replaces the chosen file.
    WriteNotebookCopy(book, chosen);
    OpenResult replaced = OpenNotebook(chosen, u"pw"_qs);
    ASSERT_EQ(replaced.outcome, OpenResult::Outcome::Opened);
    EXPECT_EQ(TreeOf(replaced.notebook), (TreeLines{{0, u"Page"_qs}}));
}
