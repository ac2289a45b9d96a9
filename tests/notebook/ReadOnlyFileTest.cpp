// A notebook the user may not change, such as the help notebook a package installs, opens for
// reading: every change is refused with the reason, and the file is never written.
#include "notebook/NotebookFiles.h"
#include "notebook/Opening.h"

#include "TestSupport.h"

#include <QFile>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace qbk;

namespace {

QByteArray Contents(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// What the child process found; its exit code.
enum Finding { Refused = 0, NotOpened, NotReadOnly, ChangeNotRefused, NoOrdinaryUser };

// Opens path in a child process that runs as an ordinary user (root may write anything, so a
// test run as root drops to "nobody" there) and tries to change the tree.
int OpenAsUserAndChange(const QString& path, const QString& password)
{
    const pid_t child = fork();
    if (child == 0) {
        if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0))
            _exit(NoOrdinaryUser);
        // A temporary folder that user cannot reach says nothing about the notebook.
        if (access(QFile::encodeName(path).constData(), R_OK) != 0)
            _exit(NoOrdinaryUser);
        OpenResult result = OpenNotebook(path, password);
        if (result.outcome != OpenResult::Outcome::Opened)
            _exit(NotOpened);
        if (!result.notebook.IsReadOnly())
            _exit(NotReadOnly);
        const QString refusal = ErrorMessageOf([&] { result.notebook.SaveTree({{0, u"Changed"_qs}}); });
        _exit(refusal.contains(u"只能查看"_qs) ? Refused : ChangeNotRefused);
    }
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class ReadOnlyFileTest : public TempDirTest {
protected:
    void SetUp() override
    {
        // The user the child runs as must reach the folder.
        ASSERT_EQ(chmod(QFile::encodeName(m_dir.path()).constData(), 0755), 0);
        m_book = PathOf(u"qbkhelp.qbk"_qs);
        CreateNotebook(m_book, QString());
        Notebook book;
        book.Open(m_book, QString());
        book.SaveTree({{0, u"Help"_qs}});
    }
    void TearDown() override { chmod(QFile::encodeName(m_dir.path()).constData(), 0755); }

    QString m_book;
};

} // namespace

TEST_F(ReadOnlyFileTest, AFileWithoutWritePermissionRefusesChanges)
{
    ASSERT_EQ(chmod(QFile::encodeName(m_book).constData(), 0444), 0);
    const QByteArray before = Contents(m_book);
    const int finding = OpenAsUserAndChange(m_book, QString());
    if (finding == NoOrdinaryUser)
        GTEST_SKIP() << "cannot run as an ordinary user here";
    EXPECT_EQ(finding, Refused);
    EXPECT_EQ(Contents(m_book), before);
}

TEST_F(ReadOnlyFileTest, AFolderWithoutWritePermissionRefusesChanges)
{
    // Writable file, but no journal can be made beside it.
    ASSERT_EQ(chmod(QFile::encodeName(m_book).constData(), 0666), 0);
    ASSERT_EQ(chmod(QFile::encodeName(m_dir.path()).constData(), 0555), 0);
    const QByteArray before = Contents(m_book);
    const int finding = OpenAsUserAndChange(m_book, QString());
    if (finding == NoOrdinaryUser)
        GTEST_SKIP() << "cannot run as an ordinary user here";
    EXPECT_EQ(finding, Refused);
    EXPECT_EQ(Contents(m_book), before);
}

TEST_F(ReadOnlyFileTest, AWritableFileTakesChanges)
{
    ASSERT_EQ(chmod(QFile::encodeName(m_book).constData(), 0666), 0);
    ASSERT_EQ(chmod(QFile::encodeName(m_dir.path()).constData(), 0777), 0);
    const int finding = OpenAsUserAndChange(m_book, QString());
    if (finding == NoOrdinaryUser)
        GTEST_SKIP() << "cannot run as an ordinary user here";
    EXPECT_EQ(finding, NotReadOnly);
}
