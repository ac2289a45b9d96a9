// qbk import and qbk export: the tool over the core's import and export.
#include "CliFixture.h"

#include <QDir>
#include <QDirIterator>

namespace {

// Each test gets a notebook with password "pw" and an empty "src" folder to import from.
class TransferCommandsTest : public CliTest {
protected:
    void SetUp() override
    {
        m_book = PathOf(u"book.qbk"_qs);
        ASSERT_EQ(Run({u"create"_qs, m_book}, u"pw"_qs).exitCode, 0);
        QDir(m_dir.path()).mkdir(u"src"_qs);
    }

    // Creates the parent folders first, so nested paths such as "Trip/Days/Days.txt" can be
    // written in one call; returns the file's full path.
    QString Source(const QString& relative, const QByteArray& bytes)
    {
        QDir().mkpath(QFileInfo(PathOf(u"src/"_qs + relative)).path());
        return WriteFile(u"src/"_qs + relative, bytes);
    }

    Result Qbk(const QStringList& args) { return Run(args, u"pw"_qs); }

    // A failing tree command fails the test without ending it, and its output is still returned.
    QByteArray Tree(const QString& book)
    {
        const Result r = Qbk({u"tree"_qs, book});
        EXPECT_EQ(r.exitCode, 0) << r.err.constData();
        return r.out;
    }

    // Lists every entry below root, folders and hidden entries included, as sorted relative paths.
    // This lets two exports be compared as plain lists.
    static QStringList Files(const QString& root)
    {
        QStringList files;
        QDirIterator it(root, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext())
            files << QDir(root).relativeFilePath(it.next());
        files.sort();
        return files;
    }

    QString m_book;
};

} // namespace

// A folder imports as a page, and its subfolder as a child page. Its "Trip.rtf" becomes the page's
// document, and "map.bin" is not a page. A single file imports as a page named after it, with the
// file's bytes as its document.
TEST_F(TransferCommandsTest, ImportTopLevelOrUnderAPage)
{
    Source(u"Trip/Trip.rtf"_qs, "{\\rtf1 trip}");
    Source(u"Trip/map.bin"_qs, "map");
    Source(u"Trip/Days/Days.txt"_qs, "days");
    const QString notes = Source(u"notes.txt"_qs, "notes");

    Result r = Qbk({u"import"_qs, m_book, PathOf(u"src/Trip"_qs)});
    ASSERT_EQ(r.exitCode, 0) << r.err.constData();
    // Without a terminal no progress is drawn.
    EXPECT_TRUE(r.err.isEmpty()) << r.err.constData();
    // --under names the parent page by its title, here the page made from the "Days" folder.
    r = Qbk({u"import"_qs, m_book, u"--under"_qs, u"Days"_qs, notes});
    ASSERT_EQ(r.exitCode, 0) << r.err.constData();
    EXPECT_EQ(Tree(m_book), "Trip\n\tDays\n\t\tnotes.txt\n");
    EXPECT_EQ(Qbk({u"cat"_qs, m_book, u"Trip"_qs, u"--rtf"_qs}).out, "{\\rtf1 trip}");
    EXPECT_EQ(Qbk({u"cat"_qs, m_book, u"notes.txt"_qs, u"--rtf"_qs}).out, "notes");
}

// Importing a name that exists is not an error: that path is skipped with one line on stderr, the
// exit code stays 0, and the next path is imported.
TEST_F(TransferCommandsTest, SkippedPathsAreNotedAndTheRestImported)
{
    const QString first = Source(u"a.txt"_qs, "a");
    ASSERT_EQ(Qbk({u"import"_qs, m_book, first}).exitCode, 0);
    const Result r = Qbk({u"import"_qs, m_book, first, Source(u"b.txt"_qs, "b")});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.err, "qbk: skipped " + first.toUtf8() + ": a page of that name exists\n");
    EXPECT_EQ(Tree(m_book), "a.txt\nb.txt\n");
}

// Paths are taken in order: "kept.txt" is imported before the missing path stops the run with exit
// 1, so "after.txt" never arrives.
TEST_F(TransferCommandsTest, AFailingPathStopsWithItsNameKeepingWhatCameBefore)
{
    const Result r = Qbk({u"import"_qs, m_book, Source(u"kept.txt"_qs, "k"), PathOf(u"src/not there"_qs), Source(u"after.txt"_qs, "a")});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(r.err.contains("src/not there")) << r.err.constData();
    EXPECT_EQ(Tree(m_book), "kept.txt\n");
}

// Export writes a folder per page, holding the document as "<page>.rtf" and the attachments beside
// it. Folders on the --to path are created as needed. Named pages are exported alone, and
// --attachments or --documents limits what is written.
TEST_F(TransferCommandsTest, ExportEveryTopLevelPageOrTheNamedOnes)
{
    Source(u"Plan/Plan.rtf"_qs, "{\\rtf1 plan}");
    Source(u"Plan/A/A.rtf"_qs, "a");
    Source(u"Plan/A/pic.bin"_qs, "pic");
    Source(u"Other/Other.rtf"_qs, "other");
    ASSERT_EQ(Qbk({u"import"_qs, m_book, PathOf(u"src/Plan"_qs), PathOf(u"src/Other"_qs)}).exitCode, 0);

    const QString all = PathOf(u"made/on/demand"_qs);
    Result r = Qbk({u"export"_qs, m_book, u"--to"_qs, all});
    ASSERT_EQ(r.exitCode, 0) << r.err.constData();
    EXPECT_TRUE(r.err.isEmpty());
    // "Other.rtf" held plain text, yet it still comes back under the same name.
    EXPECT_EQ(Files(all), (QStringList{u"Other"_qs, u"Other/Other.rtf"_qs, u"Plan"_qs, u"Plan/A"_qs, u"Plan/A/A.rtf"_qs,
                                       u"Plan/A/pic.bin"_qs, u"Plan/Plan.rtf"_qs}));

    const QString some = PathOf(u"some"_qs);
    // The "--to=" form is accepted as well as "--to" with a separate argument.
    r = Qbk({u"export"_qs, m_book, u"A"_qs, u"--to="_qs + some, u"--attachments"_qs});
    ASSERT_EQ(r.exitCode, 0) << r.err.constData();
    EXPECT_EQ(Files(some), (QStringList{u"A"_qs, u"A/pic.bin"_qs}));

    const QString documents = PathOf(u"documents"_qs);
    r = Qbk({u"export"_qs, m_book, u"Plan"_qs, u"Other"_qs, u"--documents"_qs, u"--to"_qs, documents});
    ASSERT_EQ(r.exitCode, 0) << r.err.constData();
    EXPECT_EQ(Files(documents), (QStringList{u"Other"_qs, u"Other/Other.rtf"_qs, u"Plan"_qs, u"Plan/A"_qs,
                                             u"Plan/A/A.rtf"_qs, u"Plan/Plan.rtf"_qs}));
}

// Import, export, import the export into a new notebook and export again. The tree, every page's
// RTF, the file listings and an attachment's bytes must all match.
TEST_F(TransferCommandsTest, ExportedTreeImportsAgainIdentically)
{
    Source(u"Book/Book.rtf"_qs, "{\\rtf1 book}");
    Source(u"Book/Chapter 1/Chapter 1.rtf"_qs, "one");
    // The length is given because the bytes start with a zero byte, and the attachment must
    // survive with it.
    Source(u"Book/Chapter 1/figure.bin"_qs, QByteArray("\0\1\2\3", 4));
    // "Chapter 2" has no document of its own, only an attachment, and must still round-trip as a
    // page.
    Source(u"Book/Chapter 2/draft.bin"_qs, "draft");
    ASSERT_EQ(Qbk({u"import"_qs, m_book, PathOf(u"src/Book"_qs)}).exitCode, 0);
    const QString out = PathOf(u"out"_qs);
    ASSERT_EQ(Qbk({u"export"_qs, m_book, u"--to"_qs, out}).exitCode, 0);
    const QString copy = PathOf(u"copy.qbk"_qs);
    ASSERT_EQ(Qbk({u"create"_qs, copy}).exitCode, 0);
    const Result r = Qbk({u"import"_qs, copy, PathOf(u"out/Book"_qs)});
    ASSERT_EQ(r.exitCode, 0) << r.err.constData();
    EXPECT_EQ(Tree(copy), Tree(m_book));
    for (const QString& page : {u"Book"_qs, u"Chapter 1"_qs, u"Chapter 2"_qs})
        EXPECT_EQ(Qbk({u"cat"_qs, copy, page, u"--rtf"_qs}).out, Qbk({u"cat"_qs, m_book, page, u"--rtf"_qs}).out);
    const QString again = PathOf(u"again"_qs);
    ASSERT_EQ(Qbk({u"export"_qs, copy, u"--to"_qs, again}).exitCode, 0);
    EXPECT_EQ(Files(again), Files(out));
    QFile figure(PathOf(u"again/Book/Chapter 1/figure.bin"_qs));
    ASSERT_TRUE(figure.open(QIODevice::ReadOnly));
    EXPECT_EQ(figure.readAll(), QByteArray("\0\1\2\3", 4));
}
