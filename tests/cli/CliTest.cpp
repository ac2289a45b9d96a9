/*
 * Runs the built qbk tool end to end through CliTest. Each test makes a notebook in the fixture's
 * temporary folder, either with the tool's create command or directly through the notebook
 * library, then runs commands with the password in QBK_PASSWORD and checks the exit code, standard
 * output and standard error. Some tests reopen the file with qbk::Notebook afterwards to check
 * what the tool stored. One writes damaged tree text with StoreTreeText before running the tool.
 */
#include "CliFixture.h"

#include "storage/Derivations.h"
#include "storage/Engine.h"
#include "storage/FuncUnit.h"
#include "storage/Layout.h"
#include "notebook/Notebook.h"

TEST_F(CliTest, CreateThenFillAndPrintTheTree)
{
    const QString book = PathOf(u"笔记.qbk"_qs);
    // ASSERT rather than EXPECT, because every later step needs the file, so the test stops if
    // create fails.
    ASSERT_EQ(Run({u"create"_qs, book}, u"密码"_qs).exitCode, 0);
    // A fresh notebook has an empty tree, so tree prints nothing and still exits 0.
    Result empty = Run({u"tree"_qs, book}, u"密码"_qs);
    EXPECT_EQ(empty.exitCode, 0);
    EXPECT_TRUE(empty.out.isEmpty());

    // Tree text puts one tab per level before each name and ends every line with a newline. It
    // covers three levels and a step back to the top, and printing must give back exactly these
    // bytes.
    const QByteArray tree = "首页\n\t子页\n\t\t孙页\n尾页\n";
    ASSERT_EQ(Run({u"set-tree"_qs, book, WriteFile(u"tree.txt"_qs, tree)}, u"密码"_qs).exitCode, 0);
    Result printed = Run({u"tree"_qs, book}, u"密码"_qs);
    EXPECT_EQ(printed.exitCode, 0) << printed.err.constData();
    EXPECT_EQ(printed.out, tree);

    // Every page got its row, and the stored tree is GB18030 tree text.
    qbk::Notebook notebook;
    // Opened in this process after the tool has exited, so the checks read what the tool wrote to
    // the file.
    notebook.Open(book, u"密码"_qs);
    EXPECT_TRUE(notebook.HasPageRow(u"孙页"_qs));
    qbk::TreeLines lines;
    notebook.LoadTree(lines);
    // Four entries, one per line of the tree text, with no extra entry from the final newline.
    EXPECT_EQ(lines.size(), 4);
}

TEST_F(CliTest, PasswordSources)
{
    const QString book = PathOf(u"p.qbk"_qs);
    ASSERT_EQ(Run({u"create"_qs, book}, u"s3cret"_qs).exitCode, 0);
    // Connecting with the DbPassword derived from the same text shows that create keyed the file
    // from the QBK_PASSWORD value.
    EXPECT_TRUE(qbk::TryConnect(book, qbk::DbPassword(u"s3cret"_qs)));
    const QString file = WriteFile(u"pw.txt"_qs, "s3cret\n");
    // With setPassword false, QBK_PASSWORD is removed, so the file is the only source. The run
    // succeeding shows the newline at the end of the file is not taken as part of the password.
    EXPECT_EQ(Run({u"tree"_qs, u"--password-file"_qs, file, book}, QString(), false).exitCode, 0);
    // Without a terminal and without a source, the password is empty.
    Result none = Run({u"tree"_qs, book}, QString(), false);
    // Standard input is the null device, so no prompt can be answered. An empty password does not
    // open a notebook keyed with s3cret.
    EXPECT_NE(none.exitCode, 0);
    // A password is never taken as a plain argument.
    EXPECT_NE(Run({u"tree"_qs, book, u"s3cret"_qs}, u"s3cret"_qs).exitCode, 0);
}

TEST_F(CliTest, FailuresAreOneLineAndNonZero)
{
    const QString book = PathOf(u"w.qbk"_qs);
    ASSERT_EQ(Run({u"create"_qs, book}, u"right"_qs).exitCode, 0);
    const QString legacy = PathOf(u"old.qbk"_qs);
    qbk::Connection::CreateFile(legacy, qbk::LegacyDbPassword(u""_qs));
    const QString junk = WriteFile(u"junk.qbk"_qs, "not a notebook");

    // Each case pairs arguments with the QBK_PASSWORD value: a wrong password, the legacy-keyed
    // file, a file that is no database, a path with nothing at it, and create over an existing
    // notebook.
    const std::pair<QStringList, QString> cases[] = {
        {{u"tree"_qs, book}, u"wrong"_qs},
        {{u"tree"_qs, legacy}, u""_qs},
        {{u"tree"_qs, junk}, u""_qs},
        {{u"tree"_qs, PathOf(u"missing.qbk"_qs)}, u""_qs},
        {{u"create"_qs, book}, u"x"_qs},
    };
    for (const auto& [args, password] : cases) {
        Result r = Run(args, password);
        EXPECT_NE(r.exitCode, 0) << args.join(u' ').toStdString();
        // Exactly one newline on standard error: each failure is reported as a single line.
        EXPECT_EQ(r.err.count('\n'), 1) << r.err.constData();
        EXPECT_TRUE(r.out.isEmpty());
    }
    EXPECT_TRUE(Run({u"tree"_qs, legacy}, u""_qs).err.contains("2.x"));
    // The failed tree run on a missing path must not leave a new file behind.
    EXPECT_FALSE(QFile::exists(PathOf(u"missing.qbk"_qs)));
}

TEST_F(CliTest, DamagedTreePrintsWhatWasReadAndFails)
{
    const QString book = PathOf(u"d.qbk"_qs);
    // Created through the library, so StoreTreeText can then replace the tree with text that
    // set-tree would never write.
    qbk::CreateNotebookFile(book, qbk::DbPassword(u""_qs));
    StoreTreeText(book, u""_qs, "A\r\n\tB\r\n\t\t\tC\r\n");
    Result r = Run({u"tree"_qs, book}, u""_qs);
    EXPECT_NE(r.exitCode, 0);
    // The lines read before the bad jump are still printed, and then the command fails with a
    // message.
    EXPECT_EQ(r.out, QByteArray("A\n\tB\n"));
    EXPECT_FALSE(r.err.isEmpty());
}

TEST_F(CliTest, CatPrintsTheStoredDocumentOrItsText)
{
    const QString book = PathOf(u"cat.qbk"_qs);
    qbk::CreateNotebookFile(book, qbk::DbPassword(u"pw"_qs));
    const QByteArray rtf = "{\\rtf1\\ansi\\ansicpg936 {\\b \\'d6\\'d0\\'ce\\'c4} text\\par second}";
    {
        qbk::Notebook notebook;
        notebook.Open(book, u"pw"_qs);
        // Three top-level pages. Empty gets a row at 174 but no document.
        notebook.SaveTree({{0, u"页"_qs}, {0, u"Plain"_qs}, {0, u"Empty"_qs}});
        for (const QString& name : {u"页"_qs, u"Plain"_qs, u"Empty"_qs})
            notebook.EnsurePageRow(name);
        notebook.SavePageDocument(u"页"_qs, rtf);
        notebook.SavePageDocument(u"Plain"_qs, "not rtf {at all}");
    }
    // --rtf prints the stored bytes unchanged, with no newline added.
    Result raw = Run({u"cat"_qs, book, u"页"_qs, u"--rtf"_qs}, u"pw"_qs);
    EXPECT_EQ(raw.exitCode, 0) << raw.err.constData();
    EXPECT_EQ(raw.out, rtf);
    // With no option, cat converts RTF to text: the formatting is dropped, \par becomes a line
    // break, and the output ends with a newline.
    EXPECT_EQ(Run({u"cat"_qs, book, u"页"_qs}, u"pw"_qs).out, QByteArray("中文 text\nsecond\n"));
    // --text on a document that is not RTF prints it as it is, plus a newline.
    EXPECT_EQ(Run({u"cat"_qs, book, u"Plain"_qs, u"--text"_qs}, u"pw"_qs).out, QByteArray("not rtf {at all}\n"));
    Result empty = Run({u"cat"_qs, book, u"Empty"_qs}, u"pw"_qs);
    EXPECT_EQ(empty.exitCode, 0);
    EXPECT_TRUE(empty.out.isEmpty());
    // A page name that is not in the notebook fails, with nothing on standard output.
    Result missing = Run({u"cat"_qs, book, u"Nobody"_qs}, u"pw"_qs);
    EXPECT_NE(missing.exitCode, 0);
    EXPECT_TRUE(missing.out.isEmpty());
}
