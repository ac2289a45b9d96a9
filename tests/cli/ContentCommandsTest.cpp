// qbk grep, and the attachment commands ls, get and attach, run as the real tool.
#include "CliFixture.h"
#include "Pictures.h"

#include "storage/Derivations.h"
#include "storage/Layout.h"
#include "notebook/Attachments.h"
#include "notebook/Notebook.h"

#include <QDir>
#include <QRegularExpression>

namespace {

// Keeps a Notebook open in the test process while the tool runs as a separate process on the same
// file. Tests add pages through it and then run qbk.
class ContentCommandsTest : public CliTest {
protected:
    void SetUp() override
    {
        m_book = PathOf(u"book.qbk"_qs);
        qbk::CreateNotebookFile(m_book, qbk::DbPassword(kPassword));
        m_notebook.Open(m_book, kPassword);
    }

    // Each tuple is a level, a name and a document. Every page gets a row, only a non-empty
    // document is saved, and the tree is saved last from the whole list.
    void MakePages(const QList<std::tuple<int, QString, QByteArray>>& pages)
    {
        qbk::TreeLines lines;
        for (const auto& [level, name, document] : pages) {
            lines.append({level, name});
            m_notebook.EnsurePageRow(name);
            if (!document.isEmpty())
                m_notebook.SavePageDocument(name, document);
        }
        m_notebook.SaveTree(lines);
    }

    // Runs the tool with the fixture's password.
    Result Qbk(const QStringList& args) { return Run(args, kPassword); }

    // A non-ASCII password, so QBK_PASSWORD must carry it intact.
    static inline const QString kPassword = u"口令"_qs;
    QString m_book;
    qbk::Notebook m_notebook;
};

TEST_F(ContentCommandsTest, GrepPrintsEachMatchingPageWithItsLineInTreeOrder)
{
    MakePages({{0, u"日记"_qs, "{\\rtf1\\ansi Went to the {\\b Market}\\par bought \\u33529?\\u26524? and apples}"},
               {1, u"周一"_qs, "{\\rtf1 nothing}"},
               {1, u"周二"_qs, "plain text: APPLES, pears"},
               {0, u"空页"_qs, {}}});

    // Matching ignores case, because APPLES matches apples. Only the matching line of a page is
    // printed, as name:line, with RTF turned into text, in tree order.
    const Result all = Qbk({u"grep"_qs, m_book, u"apples"_qs});
    EXPECT_EQ(all.exitCode, 0) << all.err.constData();
    EXPECT_EQ(QString::fromUtf8(all.out), u"日记:bought 苹果 and apples\n周二:plain text: APPLES, pears\n"_qs);

    // -l prints only the names of matching pages. The pattern matches the converted text, not the
    // RTF source.
    const Result names = Qbk({u"grep"_qs, u"-l"_qs, m_book, u"苹果"_qs});
    EXPECT_EQ(names.exitCode, 0) << names.err.constData();
    EXPECT_EQ(QString::fromUtf8(names.out), u"日记\n"_qs);

    // After "--" a pattern may look like an option.
    MakePages({{0, u"opts"_qs, "use -l or --help"}});
    // The "--" ends option parsing, so --help is taken as the pattern.
    const Result dashed = Qbk({u"grep"_qs, m_book, u"--"_qs, u"--help"_qs});
    EXPECT_EQ(dashed.exitCode, 0) << dashed.err.constData();
    EXPECT_EQ(dashed.out, QByteArray("opts:use -l or --help\n"));
}

TEST_F(ContentCommandsTest, GrepNamesAnUnreadablePageAndFails)
{
    // The same word on three pages, so the damaged middle page is surrounded by readable ones.
    MakePages({{0, u"a"_qs, "key"}, {0, u"broken"_qs, "key"}, {0, u"c"_qs, "key"}});
    qbk::DataSet row(m_notebook.connection());
    // The page's TDATA is overwritten with bytes that are not in the stored form.
    row.OpenQuery(qbk::TextRowQuery(u"broken"_qs));
    row.Edit();
    row.SetBlob(u"TDATA"_qs, "not a stored stream");
    row.Post();

    const Result r = Qbk({u"grep"_qs, m_book, u"key"_qs});
    EXPECT_EQ(r.exitCode, 1);
    // The pages on both sides of the damaged one still print, and the run exits 1, with standard
    // error naming the page.
    EXPECT_EQ(r.out, QByteArray("a:key\nc:key\n"));
    EXPECT_TRUE(r.err.contains("\"broken\" cannot be read")) << r.err.constData();
}

TEST_F(ContentCommandsTest, GrepSearchesThePagesBeforeADamagedTreeAndFails)
{
    MakePages({{0, u"A"_qs, "key"}, {0, u"B"_qs, "key"}});
    // The fixture's notebook is closed before StoreTreeText opens the file with its own.
    m_notebook.Close();
    // B jumps three levels below A, so only A comes before the damage.
    StoreTreeText(m_book, kPassword, "A\r\n\t\t\tB\r\n");
    const Result r = Qbk({u"grep"_qs, m_book, u"key"_qs});
    EXPECT_EQ(r.exitCode, 1);
    // A is searched and printed, and B, which lies past the damage, is not.
    EXPECT_EQ(r.out, QByteArray("A:key\n"));
    EXPECT_TRUE(r.err.contains("damaged")) << r.err.constData();
}

TEST_F(ContentCommandsTest, AttachedFilesAreListedAndWrittenBackByteForByte)
{
    MakePages({{0, u"页"_qs, {}}});
    // More than 65536 bytes. Since 131 is odd, (i * 131) % 256 takes every byte value once in each
    // run of 256 bytes.
    QByteArray binary(70000, Qt::Uninitialized);
    for (qsizetype i = 0; i < binary.size(); ++i)
        binary[i] = char((i * 131) % 256);
    const QString data = WriteFile(u"data.bin"_qs, binary);
    // A real PNG, so ls can report its dimensions.
    const QByteArray png = EncodedPicture(FilledImage(40, 30, Qt::red), "png");
    const QString picture = WriteFile(u"照片.png"_qs, png);

    const Result attached = Qbk({u"attach"_qs, m_book, u"页"_qs, data, picture});
    ASSERT_EQ(attached.exitCode, 0) << attached.err.constData();
    EXPECT_TRUE(attached.out.isEmpty());

    const Result listed = Qbk({u"ls"_qs, m_book, u"页"_qs});
    EXPECT_EQ(listed.exitCode, 0) << listed.err.constData();
    const QStringList lines = QString::fromUtf8(listed.out).split(u'\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 2) << listed.out.constData();
    // A line is the name, a tab, the byte count, a tab, then a description. The size is 70000 /
    // 1024 = 68.359..., shown as 68.36 KB.
    EXPECT_TRUE(QRegularExpression(u"^data\\.bin\t70000\t添加日期: .*  大小: 68\\.36 KB$"_qs).match(lines[0]).hasMatch())
        << lines[0].toStdString();
    // A picture's description gives its dimensions instead of a size. The byte count is the
    // encoded PNG's length.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^照片\\.png\t%1\t添加日期: .*  尺寸: 40 x 30$").arg(png.size()))
                    .match(lines[1])
                    .hasMatch())
        << lines[1].toStdString();

    // Without -o, get writes the attachment's raw bytes to standard output.
    const Result toStdout = Qbk({u"get"_qs, m_book, u"页"_qs, u"data.bin"_qs});
    EXPECT_EQ(toStdout.exitCode, 0) << toStdout.err.constData();
    EXPECT_EQ(toStdout.out, binary);

    const QString out = PathOf(u"out.png"_qs);
    // A file already at the output path must be overwritten by the attachment's bytes.
    WriteFile(u"out.png"_qs, "an older file there");
    const Result toFile = Qbk({u"get"_qs, m_book, u"页"_qs, u"照片.png"_qs, u"-o"_qs, out});
    EXPECT_EQ(toFile.exitCode, 0) << toFile.err.constData();
    EXPECT_TRUE(toFile.out.isEmpty());
    QFile written(out);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_EQ(written.readAll(), png);

    // Attaching a file of a name the page has replaces that attachment.
    WriteFile(u"data.bin"_qs, "short now");
    // Re-attaching data.bin, which now holds 9 bytes, still leaves two entries, and the first one
    // reports the new size.
    ASSERT_EQ(Qbk({u"attach"_qs, m_book, u"页"_qs, data}).exitCode, 0);
    const QStringList again = QString::fromUtf8(Qbk({u"ls"_qs, m_book, u"页"_qs}).out).split(u'\n', Qt::SkipEmptyParts);
    ASSERT_EQ(again.size(), 2);
    EXPECT_TRUE(again[0].startsWith(u"data.bin\t9\t"_qs)) << again[0].toStdString();
    EXPECT_EQ(Qbk({u"get"_qs, m_book, u"页"_qs, u"data.bin"_qs}).out, QByteArray("short now"));
}

TEST_F(ContentCommandsTest, AttachStoresTheFilesItCanAndNamesTheOthers)
{
    MakePages({{0, u"p"_qs, {}}});
    const QString good = WriteFile(u"good.txt"_qs, "good");
    QDir(m_dir.path()).mkdir(u"folder"_qs);
    // A missing file, a folder and a good file. Each bad one adds one line to standard error, and
    // the good one is still stored.
    const Result r = Qbk({u"attach"_qs, m_book, u"p"_qs, PathOf(u"missing.txt"_qs), PathOf(u"folder"_qs), good});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err.count('\n'), 2) << r.err.constData();
    EXPECT_TRUE(r.err.contains("missing.txt")) << r.err.constData();
    EXPECT_TRUE(r.err.contains("folder is not a file")) << r.err.constData();

    // Read back through the library: exactly one attachment, the good file.
    const QList<qint64> ids = qbk::AttachmentIds(m_notebook.connection(), u"p"_qs);
    ASSERT_EQ(ids.size(), 1);
    EXPECT_EQ(qbk::ReadAttachmentItem(m_notebook.connection(), kPassword, ids[0]).name, u"good.txt"_qs);
}

TEST_F(ContentCommandsTest, LsMarksADamagedAttachmentAndFails)
{
    MakePages({{0, u"p"_qs, {}}});
    qbk::AddAttachment(m_notebook, u"p"_qs, WriteFile(u"a.txt"_qs, "aaaa"));
    // The id returned by AddAttachment finds the attachment's FILEDATA row by INUM, so its data
    // can be damaged.
    const qint64 damaged = qbk::AddAttachment(m_notebook, u"p"_qs, WriteFile(u"b.txt"_qs, "bbbb")).item.id;
    qbk::DataSet row(m_notebook.connection());
    row.OpenQuery(QStringLiteral("SELECT * FROM FILEDATA WHERE INUM=%1").arg(damaged));
    row.Edit();
    row.SetBlob(u"FDATA"_qs, "not a stored stream");
    row.Post();

    const Result r = Qbk({u"ls"_qs, m_book, u"p"_qs});
    EXPECT_EQ(r.exitCode, 1);
    const QStringList lines = QString::fromUtf8(r.out).split(u'\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(lines[0].startsWith(u"a.txt\t4\t"_qs)) << lines[0].toStdString();
    // A damaged attachment is still listed, with ? for its size, and the run exits 1.
    EXPECT_TRUE(lines[1].startsWith(u"b.txt\t?\t"_qs)) << lines[1].toStdString();
    EXPECT_TRUE(r.err.contains("\"b.txt\" is damaged")) << r.err.constData();

    // get also fails on the damaged attachment.
    EXPECT_EQ(Qbk({u"get"_qs, m_book, u"p"_qs, u"b.txt"_qs}).exitCode, 1);
}

TEST_F(ContentCommandsTest, GetIntoAFolderThatIsNotThereFailsAndWritesNothing)
{
    MakePages({{0, u"p"_qs, {}}});
    qbk::AddAttachment(m_notebook, u"p"_qs, WriteFile(u"a.txt"_qs, "aaaa"));
    // None of these folders exist. get must fail without creating them or leaving a file.
    const QString out = PathOf(u"no/such/folder/a.txt"_qs);
    const Result r = Qbk({u"get"_qs, m_book, u"p"_qs, u"a.txt"_qs, u"-o"_qs, out});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(r.err.contains("cannot write")) << r.err.constData();
    EXPECT_FALSE(QFile::exists(out));
}

} // namespace
