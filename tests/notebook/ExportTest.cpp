/*
 * Tests exporting notebook pages to folders on disk through the TransferTest fixture. Each test
 * builds a page tree, saves documents and attachments, runs Export or ExportPages, and compares
 * what appears under the output folder with an expected listing. In these listings a folder
 * appears with a trailing slash and empty contents. The cases cover how documents are named and
 * which files each ExportKind writes. They also cover how clashing, case-differing and hostile
 * names are made distinct and kept inside the output folder, and how a write error, a damaged
 * document or a cancel ends an export while keeping what was already written.
 */
#include "TransferFixture.h"

#include <QFileInfo>
#include <QRegularExpression>

#include <sys/stat.h>

using namespace qbk;

namespace {

using Listed = QMap<QString, QByteArray>;

// One parameter row: a label for the test name, a page name, and the file name its document is
// expected to get.
struct DocumentNameCase {
    const char* label;
    const char16_t* page;
    const char16_t* file;
};

// Fixture and parameter interface combined, so each case runs against its own fresh notebook.
class DocumentNameTest : public TransferTest, public ::testing::WithParamInterface<DocumentNameCase> {};

} // namespace

TEST_P(DocumentNameTest, DocumentFileIsNamedAfterThePage)
{
    const QString page = QString::fromUtf16(GetParam().page);
    SetTree({{0, page}});
    m_book.SavePageDocument(page, "{\\rtf1 x}");
    Export({page}, ExportKind::Documents);
    // The page gets a folder of its own name, and the document is written inside it under the
    // expected file name.
    EXPECT_EQ(Contents(Out()), (Listed{{page + u'/', {}}, {page + u'/' + QString::fromUtf16(GetParam().file), "{\\rtf1 x}"}}));
}

// A name already ending in .rtf, in any letter case, is kept as is; any other name gets ".rtf"
// appended, so "notes.txt" becomes "notes.txt.rtf" and "计划" becomes "计划.rtf".
INSTANTIATE_TEST_SUITE_P(Export, DocumentNameTest,
                         ::testing::Values(DocumentNameCase{"RtfPage", u"notes.rtf", u"notes.rtf"},
                                           DocumentNameCase{"TextPage", u"notes.txt", u"notes.txt.rtf"},
                                           DocumentNameCase{"UpperCaseRtf", u"X.RTF", u"X.RTF"},
                                           DocumentNameCase{"NoExtension", u"计划", u"计划.rtf"}),
                         [](const ::testing::TestParamInfo<DocumentNameCase>& info) { return std::string(info.param.label); });

TEST_F(TransferTest, DocumentsOfAPageAndItsChildrenEmptyFoldersRemoved)
{
    // Plan has children A and B, and Other is a second top-level page; only Plan and its
    // descendants are exported.
    SetTree({{0, u"Plan"_qs}, {1, u"A"_qs}, {1, u"B"_qs}, {0, u"Other"_qs}});
    m_book.SavePageDocument(u"Plan"_qs, "plan");
    m_book.SavePageDocument(u"A"_qs, "a");
    m_book.SavePageDocument(u"Other"_qs, "other");
    AddAttachment(m_book, u"Plan"_qs, WriteFile(u"att.bin"_qs, "attachment"));
    const ExportResult result = Export({u"Plan"_qs}, ExportKind::Documents);
    // Only the two documents count: B has none, so it leaves no folder, and the attachment of Plan
    // is left out because the kind is Documents.
    EXPECT_EQ(result.files, 2);
    EXPECT_FALSE(result.cancelled);
    EXPECT_EQ(Contents(Out()), (Listed{{u"Plan/"_qs, {}},
                                       {u"Plan/Plan.rtf"_qs, "plan"},
                                       {u"Plan/A/"_qs, {}},
                                       {u"Plan/A/A.rtf"_qs, "a"}}));
}

TEST_F(TransferTest, TheThreeKindsWriteDocumentsAttachmentsOrBoth)
{
    SetTree({{0, u"P"_qs}, {1, u"C"_qs}});
    m_book.SavePageDocument(u"P"_qs, "doc of P");
    AddAttachment(m_book, u"P"_qs, WriteFile(u"one.bin"_qs, "one"));
    AddAttachment(m_book, u"C"_qs, WriteFile(u"empty.bin"_qs, ""));

    // Attachments writes no P.rtf; a zero-length attachment still gets its file, which keeps the
    // folder of C.
    Export({u"P"_qs}, ExportKind::Attachments);
    EXPECT_EQ(Contents(Out()), (Listed{{u"P/"_qs, {}}, {u"P/one.bin"_qs, "one"}, {u"P/C/"_qs, {}}, {u"P/C/empty.bin"_qs, ""}}));
    // The output folder is emptied between the two exports, so the second listing shows only what
    // All writes.
    QDir(Out()).removeRecursively();
    QDir().mkdir(Out());

    Export({u"P"_qs}, ExportKind::All);
    EXPECT_EQ(Contents(Out()), (Listed{{u"P/"_qs, {}},
                                       {u"P/P.rtf"_qs, "doc of P"},
                                       {u"P/one.bin"_qs, "one"},
                                       {u"P/C/"_qs, {}},
                                       {u"P/C/empty.bin"_qs, ""}}));
}

TEST_F(TransferTest, AttachmentsOnlyOfAPageWithoutAnyLeavesNoFolder)
{
    SetTree({{0, u"Bare"_qs}});
    m_book.SavePageDocument(u"Bare"_qs, "text only");
    // A page with a document but no attachment writes nothing under Attachments, not even its
    // folder.
    const ExportResult result = Export({u"Bare"_qs}, ExportKind::Attachments);
    EXPECT_EQ(result.files, 0);
    EXPECT_TRUE(Listing(Out()).isEmpty());
}

TEST_F(TransferTest, APageSelectedWithItsDescendantIsWrittenTwice)
{
    SetTree({{0, u"Top"_qs}, {1, u"Mid"_qs}, {2, u"Leaf"_qs}});
    m_book.SavePageDocument(u"Leaf"_qs, "leaf");
    // Leaf is selected and also lies under the selected Top, so it is written twice: once at the
    // top and once at Top/Mid/Leaf. Mid keeps its folder because it holds Leaf.
    Export({u"Leaf"_qs, u"Top"_qs}, ExportKind::Documents);
    EXPECT_EQ(Listing(Out()),
              (QStringList{u"Leaf/"_qs, u"Leaf/Leaf.rtf"_qs, u"Top/"_qs, u"Top/Mid/"_qs, u"Top/Mid/Leaf/"_qs, u"Top/Mid/Leaf/Leaf.rtf"_qs}));
}

TEST_F(TransferTest, TwoAttachmentsOfOneNameBothGetAFile)
{
    SetTree({{0, u"P"_qs}});
    // InsertRow adds attachment rows directly, so two rows share a name and a third differs only
    // in letter case.
    InsertRow(u"P"_qs, u"a.txt"_qs, "first");
    InsertRow(u"P"_qs, u"a.txt"_qs, "second");
    InsertRow(u"P"_qs, u"A.TXT"_qs, "third");
    Export({u"P"_qs}, ExportKind::Attachments);
    // Later clashes get " (n)" before the extension; the name that differs only in case still
    // counts as taken here and becomes "A (3).TXT".
    EXPECT_EQ(Contents(Out()),
              (Listed{{u"P/"_qs, {}}, {u"P/a.txt"_qs, "first"}, {u"P/a (2).txt"_qs, "second"}, {u"P/A (3).TXT"_qs, "third"}}));
}

TEST_F(TransferTest, HostileNamesStayInsideTheChosenFolder)
{
    // The page names contain separators, dots and a clash: "a/b" turns into "a_b", which is also
    // the name of a real page.
    SetTree({{0, u".."_qs}, {1, u"../../x"_qs}, {0, u"a/b"_qs}, {0, u"a_b"_qs}, {0, u"."_qs}});
    for (const QString& page : {u".."_qs, u"../../x"_qs, u"a/b"_qs, u"a_b"_qs, u"."_qs})
        m_book.SavePageDocument(page, page.toUtf8());
    InsertRow(u"a/b"_qs, u"../../evil"_qs, "evil");
    InsertRow(u"a/b"_qs, u".."_qs, "dots");
    Export({u".."_qs, u"a/b"_qs, u"a_b"_qs, u"."_qs}, ExportKind::All);

    // Separators become "_", "." becomes "__" and ".." becomes "___", for pages and attachments
    // alike. The page really named "a_b" then finds its name taken and gets "a_b (2)".
    EXPECT_EQ(Contents(Out()), (Listed{{u"___/"_qs, {}},
                                       {u"___/___.rtf"_qs, ".."},
                                       {u"___/.._.._x/"_qs, {}},
                                       {u"___/.._.._x/.._.._x.rtf"_qs, "../../x"},
                                       {u"a_b/"_qs, {}},
                                       {u"a_b/a_b.rtf"_qs, "a/b"},
                                       {u"a_b/.._.._evil"_qs, "evil"},
                                       {u"a_b/___"_qs, "dots"},
                                       {u"a_b (2)/"_qs, {}},
                                       {u"a_b (2)/a_b (2).rtf"_qs, "a_b"},
                                       {u"__/"_qs, {}},
                                       {u"__/__.rtf"_qs, "."}}));
    // Nothing was written beside the chosen folder.
    EXPECT_EQ(Listing(PathOf(QString())).filter(QRegularExpression(u"^[^/]+/?$"_qs)),
              (QStringList{u"book.qbk"_qs, u"in/"_qs, u"out/"_qs}));
}

TEST_F(TransferTest, NamesDifferingInLetterCaseGetDistinctFolders)
{
    // The two names differ only in letter case; the second is numbered, so in the export names are
    // compared without regard to case.
    SetTree({{0, u"Readme"_qs}, {0, u"README"_qs}});
    m_book.SavePageDocument(u"Readme"_qs, "1");
    m_book.SavePageDocument(u"README"_qs, "2");
    Export({u"Readme"_qs, u"README"_qs}, ExportKind::Documents);
    EXPECT_EQ(Listing(Out()), (QStringList{u"README (2)/"_qs, u"README (2)/README (2).rtf"_qs, u"Readme/"_qs, u"Readme/Readme.rtf"_qs}));
}

TEST_F(TransferTest, AChildPageNamedLikeAFileOfItsParentGetsANumberedFolder)
{
    // The child's folder would take the name of the parent's document file P/P.rtf, so it becomes
    // "P.rtf (2)" and its document is named after that folder.
    SetTree({{0, u"P"_qs}, {1, u"P.rtf"_qs}});
    m_book.SavePageDocument(u"P"_qs, "parent");
    m_book.SavePageDocument(u"P.rtf"_qs, "child");
    Export({u"P"_qs}, ExportKind::Documents);
    EXPECT_EQ(Contents(Out()), (Listed{{u"P/"_qs, {}},
                                       {u"P/P.rtf"_qs, "parent"},
                                       {u"P/P.rtf (2)/"_qs, {}},
                                       {u"P/P.rtf (2)/P.rtf (2).rtf"_qs, "child"}}));
}

TEST_F(TransferTest, ExportingAgainReplacesFilesAndKeepsFoldersThatWereThere)
{
    SetTree({{0, u"P"_qs}, {1, u"Empty"_qs}});
    m_book.SavePageDocument(u"P"_qs, "new");
    // An empty folder and a longer older P.rtf exist before the export. The new P.rtf must hold
    // only "new" with no leftover tail, and the folder that was already there stays, although the
    // export would not make it.
    QDir().mkpath(Out(u"P/Empty"_qs));
    QFile old(Out(u"P/P.rtf"_qs));
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("older and longer content");
    old.close();
    Export({u"P"_qs}, ExportKind::Documents);
    EXPECT_EQ(Contents(Out()), (Listed{{u"P/"_qs, {}}, {u"P/P.rtf"_qs, "new"}, {u"P/Empty/"_qs, {}}}));
}

TEST_F(TransferTest, AFileThatCannotBeWrittenStopsTheExport)
{
    SetTree({{0, u"A"_qs}, {0, u"B"_qs}, {0, u"C"_qs}});
    for (const QString& page : {u"A"_qs, u"B"_qs, u"C"_qs})
        m_book.SavePageDocument(page, page.toUtf8());
    // A folder where the document of B goes.
    QDir().mkpath(Out(u"B/B.rtf"_qs));
    // ErrorMessageOf runs the export and returns the message of the error it raised, which must
    // name the path that could not be written.
    const QString message = ErrorMessageOf([&] { Export({u"A"_qs, u"B"_qs, u"C"_qs}, ExportKind::Documents); });
    EXPECT_TRUE(message.contains(Out(u"B/B.rtf"_qs))) << message.toStdString();
    // The export stops at B: A's files are kept and C's folder is never made.
    EXPECT_EQ(Listing(Out()), (QStringList{u"A/"_qs, u"A/A.rtf"_qs, u"B/"_qs, u"B/B.rtf/"_qs}));
}

TEST_F(TransferTest, ADamagedDocumentStopsTheExportNamingThePage)
{
    SetTree({{0, u"Good"_qs}, {0, u"Bad"_qs}});
    m_book.SavePageDocument(u"Good"_qs, "good");
    QByteArray stored("not a stream");
    DataSet row(m_book.connection());
    // The bytes go straight into the TDATA column of Bad's text row through a DataSet edit,
    // bypassing SavePageDocument.
    row.OpenQuery(TextRowQuery(u"Bad"_qs));
    row.Edit();
    row.SetBlob(u"TDATA"_qs, stored);
    row.Post();
    const QString message = ErrorMessageOf([&] { Export({u"Good"_qs, u"Bad"_qs}, ExportKind::Documents); });
    // The message names the page in quotation marks, and the document of Good, written before Bad,
    // stays on disk.
    EXPECT_TRUE(message.contains(u"“Bad”"_qs)) << message.toStdString();
    EXPECT_TRUE(QFile::exists(Out(u"Good/Good.rtf"_qs)));
}

TEST_F(TransferTest, ExportCancelledHalfWayKeepsWhatWasWritten)
{
    TreeLines lines;
    for (int i = 0; i < 6; ++i)
        lines.append({0, QStringLiteral("p%1").arg(i)});
    SetTree(lines);
    QList<int> all;
    for (int i = 0; i < 6; ++i) {
        m_book.SavePageDocument(lines[i].name, "x");
        all << i;
    }
    QList<TransferProgress> seen;
    // The callback returns whether to go on; it says no once done reaches 3, so three documents
    // are written and the result is marked cancelled.
    const ExportResult result = ExportPages(m_book, m_tree, all, Out(), ExportKind::Documents,
                                            [&seen](const TransferProgress& progress) {
                                                seen << progress;
                                                return progress.done < 3;
                                            });
    EXPECT_TRUE(result.cancelled);
    EXPECT_EQ(result.files, 3);
    ASSERT_FALSE(seen.isEmpty());
    // The first report already carries the number of selected pages, 6.
    EXPECT_EQ(seen.first().total, 6);
    // The folder made for the page that was not written is gone again.
    EXPECT_EQ(Listing(Out()), (QStringList{u"p0/"_qs, u"p0/p0.rtf"_qs, u"p1/"_qs, u"p1/p1.rtf"_qs, u"p2/"_qs, u"p2/p2.rtf"_qs}));
}
