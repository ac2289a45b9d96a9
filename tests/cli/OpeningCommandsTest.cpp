// qbk on notebooks left by a crash or refused for a reason other than the password, and
// creation that fails part way.
#include "CliFixture.h"
#include "CrashedFile.h"
#include "TestSupport.h"

#include "notebook/NotebookFiles.h"

#include <QDir>

// A notebook is written with the single page "Old" and its text; MakeCrashedCopy then makes a copy
// holding a change of the tree to "New". The expectations require the tool to list the tree as it
// stood before that change, to leave no "-journal" file beside the copy, and to still read the
// page's old text.
TEST_F(CliTest, ReadCommandsRecoverANotebookACrashLeft)
{
    const QString source = PathOf(u"source.qbk"_qs);
    qbk::CreateNotebook(source, u"pw"_qs);
    {
        // The block ends this Notebook's lifetime before MakeCrashedCopy reads the source file.
        qbk::Notebook book;
        book.Open(source, u"pw"_qs);
        book.SaveTree({{0, u"Old"_qs}});
        book.EnsurePageRow(u"Old"_qs);
        book.SavePageDocument(u"Old"_qs, "old text");
    }
    const QString crashed = PathOf(u"crashed.qbk"_qs);
    MakeCrashedCopy(source, u"pw"_qs, {{0, u"New"_qs}}, crashed);

    const Result tree = Run({u"tree"_qs, crashed}, u"pw"_qs);
    EXPECT_EQ(tree.exitCode, 0) << tree.err.constData();
    EXPECT_EQ(tree.out, QByteArray("Old\n"));
    // The read command must not leave the journal behind: the unfinished change is settled, not
    // just skipped over.
    EXPECT_FALSE(QFile::exists(crashed + u"-journal"_qs));
    EXPECT_EQ(Run({u"cat"_qs, crashed, u"Old"_qs}, u"pw"_qs).out, QByteArray("old text\n"));
}

// Only a real notebook opened with the wrong password gets an error naming the password. A file
// that is not a notebook, and a path with no file, also exit with 1, but their messages must name
// the file instead.
TEST_F(CliTest, OnlyAWrongPasswordIsCalledOne)
{
    const QString book = PathOf(u"book.qbk"_qs);
    qbk::CreateNotebook(book, u"right"_qs);
    const QString junk = WriteFile(u"junk.qbk"_qs, "not a notebook");
    const Result wrong = Run({u"tree"_qs, book}, u"wrong"_qs);
    EXPECT_EQ(wrong.exitCode, 1);
    EXPECT_TRUE(wrong.err.contains("password")) << wrong.err.constData();
    for (const QString& path : {junk, PathOf(u"missing.qbk"_qs)}) {
        const Result r = Run({u"tree"_qs, path}, u"right"_qs);
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_FALSE(r.err.contains("password")) << r.err.constData();
        // Only the base name is required, so the message may give the path in any form that
        // contains it.
        EXPECT_TRUE(QString::fromUtf8(r.err).contains(QFileInfo(path).fileName())) << r.err.constData();
    }
}

TEST_F(CliTest, CreateOnAFullDiskLeavesNothing)
{
    // Declared outside the block so the size limit is lifted before the checks, while the result
    // survives.
    Result r;
    {
        FileSizeLimit limit(2048);   // inherited by the tool
        r = Run({u"create"_qs, PathOf(u"full.qbk"_qs)}, u"pw"_qs);
    }
    EXPECT_EQ(r.exitCode, 1) << r.err.constData();
    // Exactly one line on stderr: the failure is reported once.
    EXPECT_EQ(r.err.count('\n'), 1) << r.err.constData();
    // Ordinary files only, no dot entries: neither the notebook nor any file beside it may remain
    // after the failed creation.
    EXPECT_EQ(QDir(m_dir.path()).entryList(QDir::Files | QDir::NoDotAndDotDot), QStringList{});
}

// A page that holds a document is only removed with --drop-content. A page without one goes
// without asking, so the refusal names "Written" but not "Empty", and the tree stays as it was.
TEST_F(CliTest, SetTreeKeepsPagesThatHoldContentUnlessToldToDropThem)
{
    const QString book = PathOf(u"book.qbk"_qs);
    ASSERT_EQ(Run({u"create"_qs, book}, u"pw"_qs).exitCode, 0);
    // A tree file gives one page name per line, so this makes three top-level pages.
    ASSERT_EQ(Run({u"set-tree"_qs, book, WriteFile(u"t1.txt"_qs, "Keep\nWritten\nEmpty\n")}, u"pw"_qs).exitCode, 0);
    ASSERT_EQ(Run({u"put"_qs, book, u"Written"_qs, WriteFile(u"doc.txt"_qs, "words")}, u"pw"_qs).exitCode, 0);

    const QString smaller = WriteFile(u"t2.txt"_qs, "Keep\n");
    // This tree drops both "Written" and "Empty"; only "Written" was given a document.
    const Result refused = Run({u"set-tree"_qs, book, smaller}, u"pw"_qs);
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_TRUE(refused.err.contains("\"Written\"")) << refused.err.constData();
    EXPECT_FALSE(refused.err.contains("\"Empty\"")) << refused.err.constData();
    EXPECT_TRUE(refused.err.contains("--drop-content")) << refused.err.constData();
    EXPECT_EQ(Run({u"tree"_qs, book}, u"pw"_qs).out, QByteArray("Keep\nWritten\nEmpty\n"));

    EXPECT_EQ(Run({u"set-tree"_qs, book, smaller, u"--drop-content"_qs}, u"pw"_qs).exitCode, 0);
    EXPECT_EQ(Run({u"tree"_qs, book}, u"pw"_qs).out, QByteArray("Keep\n"));
    // A page of that name made later starts empty: nothing was left behind to show through.
    ASSERT_EQ(Run({u"set-tree"_qs, book, WriteFile(u"t3.txt"_qs, "Keep\nWritten\n")}, u"pw"_qs).exitCode, 0);
    EXPECT_TRUE(Run({u"cat"_qs, book, u"Written"_qs}, u"pw"_qs).out.isEmpty());
}
