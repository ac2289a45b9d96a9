/*
 * Tests importing files and folders into a notebook through the TransferTest fixture, together
 * with the two name rules that import uses. A chosen file becomes a page. The file is that page's
 * document when IsPageDocumentFile says so, and its only attachment otherwise. A folder becomes a
 * page whose document, attachments and child pages come from its entries, visited in name order.
 * Each test then compares the tree in memory with the stored one, along with the documents, the
 * attachment rows and the skipped list. The cases cover name clashes, links, pipes, unstorable and
 * overlong names, unreadable files, cancels and a full disk.
 */
#include "notebook/Thumbnails.h"
#include "storage/PageRows.h"

#include "Pictures.h"
#include "TransferFixture.h"

#include <QFileInfo>

#include <sys/stat.h>
#include <unistd.h>

using namespace qbk;

namespace {

// One parameter row: a file name, the page it belongs to, and whether it should become that page's
// document.
struct DocumentRuleCase {
    const char* label;
    const char16_t* file;
    const char16_t* page;
    bool document;
};

class DocumentRuleTest : public ::testing::TestWithParam<DocumentRuleCase> {};

} // namespace

TEST_P(DocumentRuleTest, DecidesDocumentOrAttachment)
{
    const DocumentRuleCase& c = GetParam();
    EXPECT_EQ(IsPageDocumentFile(QString::fromUtf16(c.file), QString::fromUtf16(c.page)), c.document);
}

// A .txt or .rtf file of its own page is the document, and so is the page name plus ".rtf"
// exactly. Letter case counts in both the name and the extension, so "trip.rtf" and "trip.RTF" are
// attachments of "trip" pages.
INSTANTIATE_TEST_SUITE_P(
    Import, DocumentRuleTest,
    ::testing::Values(
        DocumentRuleCase{"TextFileOfItsOwnPage", u"notes.txt", u"notes.txt", true},
        DocumentRuleCase{"RtfNamedAfterTheFolder", u"Trip.rtf", u"Trip", true},
        DocumentRuleCase{"TextNamedAfterTheFolder", u"Trip.txt", u"Trip", false},
        DocumentRuleCase{"CaseOfTheNameCounts", u"trip.rtf", u"Trip", false},
        DocumentRuleCase{"UpperCaseExtensionOfTheExactName", u"trip.RTF", u"trip", false},
        DocumentRuleCase{"UpperCaseRtfPage", u"X.RTF", u"X.RTF", true},
        DocumentRuleCase{"OtherExtension", u"report.doc", u"report.doc", false},
        DocumentRuleCase{"NoExtension", u"Trip", u"Trip", false},
        DocumentRuleCase{"ExtensionWithinTxtRtf", u"a.t", u"a.t", true},
        DocumentRuleCase{"TextPageWithRtfAdded", u"notes.txt.rtf", u"notes.txt", true},
        DocumentRuleCase{"ChineseName", u"旅行.rtf", u"旅行", true}),
    [](const ::testing::TestParamInfo<DocumentRuleCase>& info) { return std::string(info.param.label); });

TEST(ImportNames, PageNameIsTheLastComponent)
{
    EXPECT_EQ(PageNameForPath(u"/home/u/Trip"_qs), u"Trip"_qs);
    // A trailing slash is ignored, and the root "/" gives an empty page name.
    EXPECT_EQ(PageNameForPath(u"/home/u/Trip/"_qs), u"Trip"_qs);
    EXPECT_EQ(PageNameForPath(u"notes.txt"_qs), u"notes.txt"_qs);
    EXPECT_EQ(PageNameForPath(u"/"_qs), QString());
}

TEST_F(TransferTest, TextFileBecomesAChildPageWithTheFileAsDocument)
{
    SetTree({{0, u"A"_qs}, {0, u"B"_qs}});
    // CRLF line ends are kept: the document is stored byte for byte.
    const QByteArray text("plain text\r\nsecond line");
    const ImportResult result = Import({MakeFile(u"notes.txt"_qs, text)}, u"A"_qs);
    EXPECT_EQ(result.pages, 1);
    EXPECT_EQ(result.files, 1);
    // Outline writes one tab per level; the new page is the last child of A, placed before B.
    const QStringList expected{u"A"_qs, u"\tnotes.txt"_qs, u"B"_qs};
    EXPECT_EQ(Outline(m_tree.Lines()), expected);
    EXPECT_EQ(Outline(StoredTree()), expected);
    EXPECT_EQ(m_book.LoadPageDocument(u"notes.txt"_qs), text);
    // The file became the document, so the page has no attachment rows.
    EXPECT_TRUE(Rows(u"notes.txt"_qs).isEmpty());
}

TEST_F(TransferTest, OtherFileBecomesAPageWithItAsOnlyAttachment)
{
    // The explicit length keeps all 16 bytes; the info text records the size as "大小: 16 字节".
    const QByteArray bytes("\xD0\xCF\x11\xE0 a word file", 16);
    Import({MakeFile(u"report.doc"_qs, bytes)});
    EXPECT_EQ(Outline(StoredTree()), QStringList{u"report.doc"_qs});
    EXPECT_TRUE(m_book.HasPageRow(u"report.doc"_qs));
    EXPECT_TRUE(m_book.LoadPageDocument(u"report.doc"_qs).isEmpty());
    const auto rows = Rows(u"report.doc"_qs);
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows[0].name, u"report.doc"_qs);
    EXPECT_EQ(rows[0].data, bytes);
    EXPECT_TRUE(rows[0].info.contains(u"大小: 16 字节"_qs)) << rows[0].info.toStdString();
}

TEST_F(TransferTest, FolderBecomesAPageWithDocumentAttachmentsAndChildPages)
{
    const QByteArray rtf("{\\rtf1 Trip}");
    const QByteArray png = EncodedPicture(FilledImage(300, 150, Qt::red), "png");
    // Trip.rtf is the folder's document. Trip.txt, map.png and trip.RTF do not match the rule and
    // become attachments, and Photos becomes a child page with its own document.
    MakeFile(u"Trip/Trip.rtf"_qs, rtf);
    MakeFile(u"Trip/Trip.txt"_qs, "a text file");
    MakeFile(u"Trip/map.png"_qs, png);
    MakeFile(u"Trip/trip.RTF"_qs, "{\\rtf1 other}");
    MakeFile(u"Trip/Photos/one.jpg"_qs, EncodedPicture(FilledImage(40, 30, Qt::blue), "jpeg"));
    MakeFile(u"Trip/Photos/Photos.rtf"_qs, "{\\rtf1 photo notes}");

    const ImportResult result = Import({In(u"Trip"_qs)});
    // Six files: two documents, three attachments of Trip and one.jpg under Photos.
    EXPECT_EQ(result.pages, 2);
    EXPECT_EQ(result.files, 6);
    EXPECT_TRUE(result.skipped.isEmpty());
    EXPECT_EQ(Outline(StoredTree()), (QStringList{u"Trip"_qs, u"\tPhotos"_qs}));

    EXPECT_EQ(m_book.LoadPageDocument(u"Trip"_qs), rtf);
    const auto trip = Rows(u"Trip"_qs);
    ASSERT_EQ(trip.size(), 3);
    // Name order: the upper-case letters come first.
    EXPECT_EQ(trip[0].name, u"Trip.txt"_qs);
    EXPECT_EQ(trip[1].name, u"map.png"_qs);
    EXPECT_EQ(trip[1].data, png);
    // A picture attachment gets a thumbnail that ReadThumbnailBmp can decode and info ending in
    // its size in pixels; the text attachment has a null thumbnail.
    EXPECT_FALSE(ReadThumbnailBmp(trip[1].thumbnail).isNull());
    EXPECT_TRUE(trip[1].info.endsWith(u"  尺寸: 300 x 150"_qs));
    EXPECT_EQ(trip[2].name, u"trip.RTF"_qs);
    EXPECT_TRUE(trip[0].thumbnailIsNull);

    EXPECT_EQ(m_book.LoadPageDocument(u"Photos"_qs), "{\\rtf1 photo notes}");
    const auto photos = Rows(u"Photos"_qs);
    ASSERT_EQ(photos.size(), 1);
    EXPECT_EQ(photos[0].name, u"one.jpg"_qs);
}

TEST_F(TransferTest, NameOfAnExistingPageSkipsTheFolderWithItsContent)
{
    SetTree({{0, u"Top"_qs}, {1, u"Trip"_qs}});
    MakeFile(u"Trip/Trip.rtf"_qs, "{\\rtf1 new}");
    MakeFile(u"Trip/map.png"_qs, "x");
    MakeFile(u"Trip/Sub/a.txt"_qs, "a");
    // Trip is already a page, so the whole folder is skipped as NameTaken: the existing Trip gets
    // no document or rows, and Sub is never created.
    const ImportResult result = Import({In(u"Trip"_qs)});
    EXPECT_EQ(result.pages, 0);
    ASSERT_EQ(result.skipped.size(), 1);
    EXPECT_EQ(result.skipped[0].reason, SkippedPath::Reason::NameTaken);
    EXPECT_EQ(Outline(StoredTree()), (QStringList{u"Top"_qs, u"\tTrip"_qs}));
    EXPECT_TRUE(m_book.LoadPageDocument(u"Trip"_qs).isEmpty());
    EXPECT_TRUE(Rows(u"Trip"_qs).isEmpty());
    EXPECT_FALSE(m_book.HasPageRow(u"Sub"_qs));
}

TEST_F(TransferTest, SubfolderNamedLikeItsFolderIsSkippedWithItsContent)
{
    MakeFile(u"Trip/Trip/inner.txt"_qs, "inner");
    MakeFile(u"Trip/Trip/Deeper/x.txt"_qs, "x");
    MakeFile(u"Trip/Other/y.txt"_qs, "y");
    const ImportResult result = Import({In(u"Trip"_qs)});
    // Trip/Trip is skipped together with its Deeper subfolder; only Other and its one file come
    // in.
    EXPECT_EQ(Outline(StoredTree()), (QStringList{u"Trip"_qs, u"\tOther"_qs}));
    EXPECT_EQ(result.files, 1);
    EXPECT_FALSE(m_book.HasPageRow(u"Deeper"_qs));
}

TEST_F(TransferTest, WithoutParentThePagesGoToTheEndOfTheTopLevel)
{
    SetTree({{0, u"A"_qs}, {1, u"A1"_qs}, {0, u"B"_qs}});
    Import({MakeFile(u"one.txt"_qs, "1"), MakeFile(u"two.doc"_qs, "2")});
    // Without a parent, the pages are appended to the top level in the order given.
    EXPECT_EQ(Outline(StoredTree()), (QStringList{u"A"_qs, u"\tA1"_qs, u"B"_qs, u"one.txt"_qs, u"two.doc"_qs}));
}

TEST_F(TransferTest, ChosenPathsKeepTheirOrderAndGoAfterTheParentsChildren)
{
    SetTree({{0, u"A"_qs}, {1, u"A1"_qs}, {2, u"A11"_qs}, {0, u"B"_qs}});
    MakeFile(u"z/z.txt"_qs, "z");
    Import({In(u"z"_qs), MakeFile(u"a.doc"_qs, "a")}, u"A"_qs);
    // Under A the new pages follow A's whole existing subtree, A1 and A11, and keep the chosen
    // order rather than name order.
    EXPECT_EQ(Outline(m_tree.Lines()),
              (QStringList{u"A"_qs, u"\tA1"_qs, u"\t\tA11"_qs, u"\tz"_qs, u"\ta.doc"_qs, u"B"_qs}));
    EXPECT_EQ(m_tree.Lines(), StoredTree());
}

TEST_F(TransferTest, EntriesAreVisitedInNameOrder)
{
    // Made in an order unlike the name order, so the file system's own order cannot pass for it.
    for (const QString& name : {u"b"_qs, u"Z"_qs, u"a"_qs, u"中文"_qs, u"B"_qs, u".hidden"_qs})
        MakeFile(u"top/"_qs + name + u"/f.bin"_qs, name.toUtf8());
    for (const QString& name : {u"y.bin"_qs, u"x.bin"_qs, u"X.bin"_qs})
        MakeFile(u"top/"_qs + name, name.toUtf8());
    Import({In(u"top"_qs)});
    // The order compares code units: the dot first, then upper case, then lower case, then
    // Chinese.
    EXPECT_EQ(Outline(StoredTree()),
              (QStringList{u"top"_qs, u"\t.hidden"_qs, u"\tB"_qs, u"\tZ"_qs, u"\ta"_qs, u"\tb"_qs, u"\t中文"_qs}));
    QStringList attachments;
    for (const auto& row : Rows(u"top"_qs))
        attachments << row.name;
    EXPECT_EQ(attachments, (QStringList{u"X.bin"_qs, u"x.bin"_qs, u"y.bin"_qs}));
}

TEST_F(TransferTest, TheTreeIsStoredOnceForTheWholeImport)
{
    for (int i = 0; i < 5; ++i)
        MakeFile(QStringLiteral("root/sub%1/file.txt").arg(i), "x");
    // The temporary trigger adds a row to tree_writes on every update of main.QBK3DATA; a single
    // row after importing six folders shows the tree was written once.
    m_book.connection().Execute(u"CREATE TEMP TABLE tree_writes(n)"_qs);
    m_book.connection().Execute(
        u"CREATE TEMP TRIGGER count_tree AFTER UPDATE ON main.QBK3DATA BEGIN INSERT INTO tree_writes VALUES (1); END"_qs);
    Import({In(u"root"_qs)});
    DataSet writes(m_book.connection());
    writes.OpenTable(u"tree_writes"_qs);
    EXPECT_EQ(writes.RecordCount(), 1);
    // The root plus its five subfolders make six pages.
    EXPECT_EQ(StoredTree().size(), 6);
}

TEST_F(TransferTest, LinksToFoldersAreNotFollowedLinksToFilesAreImportedAsFiles)
{
    MakeFile(u"loop/real.txt"_qs, "real bytes");
    MakeFile(u"elsewhere/target.bin"_qs, "target bytes");
    // "up" and "self" point at folders, "link.bin" at a file elsewhere, and "broken" at nothing.
    ASSERT_EQ(::symlink("..", In(u"loop/up"_qs).toLocal8Bit().constData()), 0);
    ASSERT_EQ(::symlink(".", In(u"loop/self"_qs).toLocal8Bit().constData()), 0);
    ASSERT_EQ(::symlink(In(u"elsewhere/target.bin"_qs).toLocal8Bit().constData(), In(u"loop/link.bin"_qs).toLocal8Bit().constData()), 0);
    ASSERT_EQ(::symlink("nowhere", In(u"loop/broken"_qs).toLocal8Bit().constData()), 0);

    const ImportResult result = Import({In(u"loop"_qs)});
    EXPECT_EQ(Outline(StoredTree()), QStringList{u"loop"_qs});
    const auto rows = Rows(u"loop"_qs);
    // The file link is imported with the target's bytes, while the folder links and the broken one
    // end up in the skipped list.
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows[0].name, u"link.bin"_qs);
    EXPECT_EQ(rows[0].data, "target bytes");
    EXPECT_EQ(rows[1].name, u"real.txt"_qs);
    QStringList skipped;
    for (const SkippedPath& skip : result.skipped)
        skipped << QFileInfo(skip.path).fileName() + (skip.reason == SkippedPath::Reason::FolderLink ? u" link"_qs : u" other"_qs);
    EXPECT_EQ(skipped, (QStringList{u"broken other"_qs, u"self link"_qs, u"up link"_qs}));
}

TEST_F(TransferTest, AChosenLinkToAFolderIsFollowedOnce)
{
    MakeFile(u"real/a.txt"_qs, "a");
    // The chosen path is itself a link to a folder. It is followed, and the page takes the link's
    // name, but the "up" link inside is not followed.
    ASSERT_EQ(::symlink(In(u"real"_qs).toLocal8Bit().constData(), In(u"chosen"_qs).toLocal8Bit().constData()), 0);
    ASSERT_EQ(::symlink("..", In(u"real/up"_qs).toLocal8Bit().constData()), 0);
    Import({In(u"chosen"_qs)});
    EXPECT_EQ(Outline(StoredTree()), QStringList{u"chosen"_qs});
    EXPECT_EQ(Rows(u"chosen"_qs).size(), 1);
}

TEST_F(TransferTest, PipesInAFolderArePassedOverWithoutWaiting)
{
    MakeFile(u"dir/a.txt"_qs, "a");
    // Opening a FIFO for reading would wait for a writer; the import passes it over as NotAFile
    // and still takes a.txt.
    ASSERT_EQ(::mkfifo(In(u"dir/pipe"_qs).toLocal8Bit().constData(), 0600), 0);
    const ImportResult result = Import({In(u"dir"_qs)});
    EXPECT_EQ(result.files, 1);
    ASSERT_EQ(result.skipped.size(), 1);
    EXPECT_EQ(result.skipped[0].reason, SkippedPath::Reason::NotAFile);
}

TEST_F(TransferTest, NamesTheTreeCannotCarryAreSkipped)
{
    // A leading space and "/", whose page name is empty, are both skipped as NameNotStorable, in
    // input order; ok.txt is imported.
    const ImportResult result = Import({MakeFile(u" leading space.txt"_qs, "x"), u"/"_qs, MakeFile(u"ok.txt"_qs, "ok")});
    EXPECT_EQ(Outline(StoredTree()), QStringList{u"ok.txt"_qs});
    ASSERT_EQ(result.skipped.size(), 2);
    EXPECT_EQ(result.skipped[0].reason, SkippedPath::Reason::NameNotStorable);
    EXPECT_EQ(result.skipped[1].reason, SkippedPath::Reason::NameNotStorable);
}

TEST_F(TransferTest, RowsLeftByAnEarlierPageOfTheName)
{
    // Content left behind keeps the name from a new page, which would show it; empty rows
    // are cleared for the new page.
    m_book.SavePageDocument(u"kept.txt"_qs, "old content");
    // empty.txt has only empty rows. Import clears them and leaves one text row holding "new",
    // while kept.txt, which has content, is skipped as HeldByOldRows.
    m_book.EnsurePageRow(u"empty.txt"_qs);
    m_book.EnsurePageRow(u"empty.txt"_qs);
    const ImportResult result = Import({MakeFile(u"kept.txt"_qs, "new"), MakeFile(u"empty.txt"_qs, "new")});
    ASSERT_EQ(result.skipped.size(), 1);
    EXPECT_EQ(result.skipped[0].reason, SkippedPath::Reason::HeldByOldRows);
    EXPECT_EQ(m_book.LoadPageDocument(u"kept.txt"_qs), "old content");
    EXPECT_EQ(m_book.LoadPageDocument(u"empty.txt"_qs), "new");
    EXPECT_EQ(StoredPageOf(m_book.connection(), UnitKey(u"empty.txt"_qs)).textRows, 1);
    EXPECT_EQ(Outline(StoredTree()), QStringList{u"empty.txt"_qs});
}

TEST_F(TransferTest, AFileThatCannotBeReadStopsTheImportKeepingWhatCameBefore)
{
    MakeFile(u"top/a/a.txt"_qs, "a");
    MakeFile(u"top/b/1.txt"_qs, "1");
    // A file that exists but cannot be read: the process's memory at address 0 (permissions
    // would not do, the tests may run as root).
    ASSERT_EQ(::symlink("/proc/self/mem", In(u"top/b/2.bin"_qs).toLocal8Bit().constData()), 0);
    MakeFile(u"top/b/3.txt"_qs, "3");
    MakeFile(u"top/c/c.txt"_qs, "c");
    SetTree({{0, u"Old"_qs}});

    try {
        Import({In(u"top"_qs)});
        FAIL() << "expected ImportError";
    } catch (const ImportError& error) {
        // The error names the failing path. stored() reports that the work before it was saved:
        // three pages (top, a, b) and two files (a.txt, 1.txt).
        EXPECT_EQ(error.path(), In(u"top/b/2.bin"_qs));
        EXPECT_TRUE(error.message().contains(In(u"top/b/2.bin"_qs))) << error.message().toStdString();
        EXPECT_TRUE(error.stored());
        EXPECT_EQ(error.done().pages, 3);
        EXPECT_EQ(error.done().files, 2);
    }
    // Old stays first, b has only 1.txt, and neither 3.txt nor c is imported.
    const QStringList expected{u"Old"_qs, u"top"_qs, u"\ta"_qs, u"\tb"_qs};
    EXPECT_EQ(Outline(StoredTree()), expected);
    EXPECT_EQ(Outline(m_tree.Lines()), expected);
    EXPECT_EQ(Rows(u"a"_qs).size(), 1);
    ASSERT_EQ(Rows(u"b"_qs).size(), 1);
    EXPECT_EQ(Rows(u"b"_qs)[0].name, u"1.txt"_qs);
    EXPECT_FALSE(m_book.HasPageRow(u"c"_qs));
}

TEST_F(TransferTest, AFileNameTooLongForItsColumnStopsTheImport)
{
    // 130 letters plus ".bin" make a 134-character name; the import stops at it, keeping a.bin and
    // never reaching z.bin.
    const QString longName = QString(130, u'n') + u".bin"_qs;
    MakeFile(u"dir/a.bin"_qs, "a");
    MakeFile(u"dir/"_qs + longName, "long");
    MakeFile(u"dir/z.bin"_qs, "z");
    try {
        Import({In(u"dir"_qs)});
        FAIL() << "expected ImportError";
    } catch (const ImportError& error) {
        EXPECT_TRUE(error.message().contains(longName)) << error.message().toStdString();
    }
    ASSERT_EQ(Rows(u"dir"_qs).size(), 1);
    EXPECT_EQ(Rows(u"dir"_qs)[0].name, u"a.bin"_qs);
}

TEST_F(TransferTest, AChosenPathThatIsNotThereIsAnError)
{
    Import({MakeFile(u"first.txt"_qs, "1")});
    // A chosen path that is missing throws ImportError; the earlier import stays and no page is
    // made.
    EXPECT_THROW(Import({In(u"missing"_qs)}), ImportError);
    EXPECT_EQ(Outline(StoredTree()), QStringList{u"first.txt"_qs});
    EXPECT_FALSE(m_book.HasPageRow(u"missing"_qs));
}

TEST_F(TransferTest, CancelHalfWayKeepsWhatWasDone)
{
    for (int i = 0; i < 10; ++i)
        MakeFile(QStringLiteral("top/p%1/f.txt").arg(i), "x");
    QList<TransferProgress> seen;
    // The callback stops the import once four files are done.
    const ImportResult result = Import({In(u"top"_qs)}, {}, [&seen](const TransferProgress& progress) {
        seen << progress;
        return progress.done < 4;
    });
    EXPECT_TRUE(result.cancelled);
    EXPECT_EQ(result.files, 4);
    // The counting walk reports no total; the files then report their number in all.
    ASSERT_FALSE(seen.isEmpty());
    EXPECT_EQ(seen.first().total, 0);
    EXPECT_EQ(seen.last().total, 10);
    const QStringList expected{u"top"_qs, u"\tp0"_qs, u"\tp1"_qs, u"\tp2"_qs, u"\tp3"_qs};
    EXPECT_EQ(Outline(StoredTree()), expected);
    EXPECT_EQ(Outline(m_tree.Lines()), expected);
    // f.txt does not match its folder's name, so it is an attachment: p3 has a row but no
    // document, p4 is in the tree without rows, and p5 does not exist.
    EXPECT_EQ(m_book.LoadPageDocument(u"p3"_qs).size(), 0);
    EXPECT_EQ(Rows(u"p3"_qs).size(), 1);
    EXPECT_TRUE(Rows(u"p4"_qs).isEmpty());
    EXPECT_FALSE(m_book.HasPageRow(u"p5"_qs));
}

TEST_F(TransferTest, CancelWhileCountingChangesNothing)
{
    MakeFile(u"top/a/f.txt"_qs, "x");
    // A callback that refuses the first report cancels during counting, and nothing is stored.
    const ImportResult result = Import({In(u"top"_qs)}, {}, [](const TransferProgress&) { return false; });
    EXPECT_TRUE(result.cancelled);
    EXPECT_EQ(result.pages, 0);
    EXPECT_TRUE(StoredTree().isEmpty());
    EXPECT_FALSE(m_book.HasPageRow(u"top"_qs));
}

TEST_F(TransferTest, AFullDiskLeavesTreeAndRowsInStep)
{
    // Large, incompressible files fill the allowed size part-way through.
    QByteArray noise(1 << 20, Qt::Uninitialized);
    // The top byte of each linear congruential step fills 1 MiB that compresses poorly; each file
    // appends its number so no two files are equal.
    quint32 seed = 1;
    for (char& byte : noise)
        byte = char((seed = seed * 1103515245u + 12345u) >> 24);
    QStringList names{u"top"_qs};
    for (int i = 0; i < 8; ++i) {
        names << QStringLiteral("p%1").arg(i);
        MakeFile(QStringLiteral("top/p%1/f.bin").arg(i), noise + QByteArray::number(i));
    }
    {
        // The limit allows 3 MiB beyond the current size, so the eight files of over 1 MiB cannot
        // all fit; it is lifted at the end of the block, before the reopen.
        FileSizeLimit limit(QFileInfo(m_path).size() + (3 << 20));
        EXPECT_THROW(Import({In(u"top"_qs)}), Error);
    }
    // Reopening reads the state back from disk rather than from memory.
    m_book.Close();
    m_book.Open(m_path, Password());
    const TreeLines stored = StoredTree();
    EXPECT_EQ(stored, m_tree.Lines());
    // Every page in the tree has its row, and no row is left without a page.
    const PageTreeModel storedTree(stored);
    // For every name, a page row exists exactly when the stored tree holds that name.
    for (const QString& name : names)
        EXPECT_EQ(m_book.HasPageRow(name), storedTree.IsNameTaken(name)) << name.toStdString();
}
