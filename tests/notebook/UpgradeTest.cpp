/*
 * Tests converting an older-format notebook into a new file beside it: the name the new file gets,
 * and how the tree, pages and attachments carry over under the same password. It also covers an
 * existing target, overlong fields, damaged input, a wrong password and a full disk. Each test
 * builds an older file with OlderNotebook, runs QbkUpdata, then reads the result back with
 * ReadUpgraded, which turns every TEXTDATA and FILEDATA row into comparable text lines. A failed
 * conversion is checked by the folder holding only the older file, with its bytes unchanged.
 */
#include "OlderNotebook.h"
#include "Pictures.h"

#include "notebook/Opening.h"
#include "notebook/Thumbnails.h"
#include "notebook/Upgrade.h"
#include "storage/DESUnit.h"
#include "storage/Layout.h"

#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>

#include <gmock/gmock.h>

using namespace qbk;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

namespace {

// name labels the case in test output and in the generated test names; path is the input and
// upgraded the expected result.
struct NameCase {
    const char* name;
    QString path;
    QString upgraded;
};

// Lets gtest show a failing case by its label alone instead of printing its fields.
void PrintTo(const NameCase& c, std::ostream* out)
{
    *out << c.name;
}

class UpgradedNames : public ::testing::TestWithParam<NameCase> {};

TEST_P(UpgradedNames, PutTheVersionBeforeTheExtension)
{
    // For example "/notes/WORK.QBK" gives "/notes/WORK(3.0).qbk", while "/notes/work.dat" keeps
    // ".dat" in the name and gets "(3.0).qbk" added after it.
    EXPECT_EQ(UpgradedFileName(GetParam().path), GetParam().upgraded);
}

INSTANTIATE_TEST_SUITE_P(Names, UpgradedNames,
    ::testing::Values(NameCase{"Qbk", u"/notes/work.qbk"_qs, u"/notes/work(3.0).qbk"_qs},
                      NameCase{"CapitalQbk", u"/notes/WORK.QBK"_qs, u"/notes/WORK(3.0).qbk"_qs},
                      NameCase{"OtherExtension", u"/notes/work.dat"_qs, u"/notes/work.dat(3.0).qbk"_qs},
                      NameCase{"NoExtension", u"/notes/work"_qs, u"/notes/work(3.0).qbk"_qs},
                      NameCase{"DotInTheFolderOnly", u"/a.qbk/work"_qs, u"/a.qbk/work(3.0).qbk"_qs},
                      NameCase{"Chinese", u"/笔记/工作.qbk"_qs, u"/笔记/工作(3.0).qbk"_qs}),
    [](const auto& info) { return std::string(info.param.name); });

// A file that cannot be opened records a test failure and yields whatever readAll returns on the
// unopened file.
QByteArray FileBytes(const QString& path)
{
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
    return file.readAll();
}

// An upgraded file's rows read back under the current layout, one line per value.
struct Upgraded {
    // The stored tree lines as LoadTree returns them.
    TreeLines tree;
    QStringList pages;   // "key: document"
    QStringList files;   // "key name | info | bytes | thumbnail"
};

// Opens read-only so that reading back cannot change the file under test; rows come in table
// order.
Upgraded ReadUpgraded(const QString& path, const QString& password)
{
    Notebook book;
    book.Open(path, password, Access::ReadOnly);
    Upgraded upgraded;
    book.LoadTree(upgraded.tree);
    DataSet pages(book.connection());
    pages.OpenTable(u"TEXTDATA"_qs);
    for (; !pages.Eof(); pages.Next()) {
        QByteArray document = pages.AsBlob(u"TDATA"_qs);
        BlobDecode(document, password);
        // Each page becomes "UNIT: document", with the document decoded with the password and read
        // as UTF-8.
        upgraded.pages << pages.AsText(u"UNIT"_qs) + u": "_qs + QString::fromUtf8(document);
    }
    DataSet files(book.connection());
    files.OpenTable(u"FILEDATA"_qs);
    for (; !files.Eof(); files.Next()) {
        QByteArray data = files.AsBlob(u"FDATA"_qs);
        BlobDecode(data, password);
        QString thumbnail = u"no thumbnail"_qs;
        // A null VDATA gives "no thumbnail"; otherwise the decoded BMP is described by its size,
        // such as "thumbnail 96x96".
        if (!files.IsNull(u"VDATA"_qs)) {
            QByteArray bmp = files.AsBlob(u"VDATA"_qs);
            BlobDecode(bmp, password);
            const QImage image = ReadThumbnailBmp(bmp);
            thumbnail = QStringLiteral("thumbnail %1x%2").arg(image.width()).arg(image.height());
        }
        // The UNIT value is cut to four characters, the same prefix Key builds, and the name and
        // info fields are decrypted with the password.
        upgraded.files << QStringLiteral("%1 %2 | %3 | %4 bytes | %5")
                              .arg(files.AsText(u"UNIT"_qs).left(4), FieldDecrypt(files.AsText(u"FNAME"_qs), password),
                                   FieldDecrypt(files.AsText(u"FINFO"_qs), password))
                              .arg(data.size())
                              .arg(thumbnail);
    }
    return upgraded;
}

QString Key(const QString& page)
{
    return UnitKey(page).left(4);
}

class UpgradeTest : public TempDirTest {
protected:
    // Hidden entries are listed too, so a hidden file left behind by a conversion would also show
    // up.
    QStringList FolderEntries() const
    {
        return QDir(m_dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    }
};

TEST_F(UpgradeTest, ConvertsTreePagesAndAttachmentsUnderTheSamePassword)
{
    const QString path = PathOf(u"work.qbk"_qs);
    // A 200 x 100 picture, so the info line gets "尺寸: 200 x 100" and a 96x96 thumbnail.
    const QByteArray photo = EncodedPicture(FilledImage(200, 100, Qt::red), "JPG");
    {
        OlderNotebook older(path, u"密码"_qs);
        older.SetTree({{0, u"首页"_qs}, {1, u"照片"_qs}});
        older.AddPage(u"首页"_qs, "{\\rtf1 home}");
        older.AddPage(u"照片"_qs, "{\\rtf1 photos}");
        older.AddFile(u"照片"_qs, u"photo.JPG"_qs, photo);
        older.AddFile(u"照片"_qs, u"broken.jpg"_qs, "not a picture");
        // The last argument is the stored date as it would appear in SQL; a NULL date, like the
        // X'00' blob below, comes back as an empty date after "添加日期:". A quoted text date is kept
        // as written.
        older.AddFile(u"照片"_qs, u"notes.jp"_qs, "a picture by its name only", u"NULL"_qs);
        // 3000 bytes appear as "2.93 KB", since 3000 / 1024 is about 2.93.
        older.AddFile(u"首页"_qs, u"说明.txt"_qs, QByteArray(3000, 'x'), u"X'00'"_qs);
        older.AddFile(u"首页"_qs, u"empty.bin"_qs, {}, u"'2009-1-2 3:04:05'"_qs);
    }
    const QByteArray olderBytes = FileBytes(path);

    EXPECT_EQ(QbkUpdata(path, u"密码"_qs), PathOf(u"work(3.0).qbk"_qs));

    // The conversion only reads the older file: its bytes must match those taken before.
    EXPECT_EQ(FileBytes(path), olderBytes) << "the older file is only read";
    EXPECT_EQ(FolderEntries(), (QStringList{u"work(3.0).qbk"_qs, u"work.qbk"_qs}));
    const OpenResult opened = OpenNotebook(PathOf(u"work(3.0).qbk"_qs), u"密码"_qs);
    // The new file must open as a current notebook under the same password.
    EXPECT_EQ(opened.outcome, OpenResult::Outcome::Opened);

    const Upgraded upgraded = ReadUpgraded(PathOf(u"work(3.0).qbk"_qs), u"密码"_qs);
    EXPECT_EQ(upgraded.tree, (TreeLines{{0, u"首页"_qs}, {1, u"照片"_qs}}));
    EXPECT_THAT(upgraded.pages, ElementsAre(UnitKey(u"首页"_qs) + u": {\\rtf1 home}"_qs,
                                            UnitKey(u"照片"_qs) + u": {\\rtf1 photos}"_qs));
    const QString photoSize = SizeText(photo.size());
    // Rows follow insertion order, so the three attachments of "照片" come before those of "首页"; an
    // empty file shows no number before "字节".
    EXPECT_THAT(upgraded.files,
                ElementsAre(Key(u"照片"_qs) + u" photo.JPG | 添加日期: 2008-5-12 10:22:33  大小: "_qs + photoSize
                                + QStringLiteral("  尺寸: 200 x 100 | %1 bytes | thumbnail 96x96").arg(photo.size()),
                            Key(u"照片"_qs) + u" broken.jpg | 添加日期: 2008-5-12 10:22:33  大小: 13 字节 | 13 bytes | no thumbnail"_qs,
                            Key(u"照片"_qs) + u" notes.jp | 添加日期:   大小: 26 字节 | 26 bytes | no thumbnail"_qs,
                            Key(u"首页"_qs) + u" 说明.txt | 添加日期:   大小: 2.93 KB | 3000 bytes | no thumbnail"_qs,
                            Key(u"首页"_qs) + u" empty.bin | 添加日期: 2009-1-2 3:04:05  大小:  字节 | 0 bytes | no thumbnail"_qs));
}

TEST_F(UpgradeTest, PagesWithoutAttachmentsAndANotebookWithoutPages)
{
    {
        // An empty password, and a second notebook with neither tree nor pages, whose upgrade must
        // give empty results everywhere.
        OlderNotebook older(PathOf(u"pages.qbk"_qs), u""_qs);
        older.SetTree({{0, u"一"_qs}, {0, u"二"_qs}});
        older.AddPage(u"一"_qs, "{\\rtf1 one}");
        older.AddPage(u"二"_qs, "{\\rtf1 two}");
        OlderNotebook empty(PathOf(u"empty.qbk"_qs), u""_qs);
    }
    const Upgraded pages = ReadUpgraded(QbkUpdata(PathOf(u"pages.qbk"_qs), u""_qs), u""_qs);
    EXPECT_EQ(pages.tree.size(), 2);
    EXPECT_EQ(pages.pages.size(), 2);
    EXPECT_TRUE(pages.files.isEmpty());

    const Upgraded empty = ReadUpgraded(QbkUpdata(PathOf(u"empty.qbk"_qs), u""_qs), u""_qs);
    EXPECT_TRUE(empty.tree.isEmpty());
    EXPECT_TRUE(empty.pages.isEmpty());
    EXPECT_TRUE(empty.files.isEmpty());
}

TEST_F(UpgradeTest, ASecondUpgradeReplacesTheFirstOnlyWhenAsked)
{
    const QString path = PathOf(u"work.qbk"_qs);
    {
        OlderNotebook older(path, u"pw"_qs);
        older.SetTree({{0, u"页"_qs}});
        older.AddPage(u"页"_qs, "{\\rtf1 page}");
        older.AddFile(u"页"_qs, u"a.txt"_qs, "a");
    }
    const QString upgraded = QbkUpdata(path, u"pw"_qs);
    // Permissions are set on the first result so that the replacing upgrade can be checked to keep
    // them.
    QFile::setPermissions(upgraded, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup);
    const QByteArray first = FileBytes(upgraded);

    // Without ExistingTarget::Replace the call throws UpgradeTargetExists and the earlier result
    // keeps its bytes.
    EXPECT_THROW(QbkUpdata(path, u"pw"_qs), UpgradeTargetExists);
    EXPECT_EQ(FileBytes(upgraded), first);

    EXPECT_EQ(QbkUpdata(path, u"pw"_qs, ExistingTarget::Replace), upgraded);
    const Upgraded again = ReadUpgraded(upgraded, u"pw"_qs);
    // Replacing rewrites the target instead of adding rows to it, so each table still holds one
    // row.
    EXPECT_EQ(again.pages.size(), 1) << "one row per page, not one per upgrade";
    EXPECT_EQ(again.files.size(), 1);
    // User bits are masked out because Qt reports them for the current user alongside the owner
    // bits.
    EXPECT_EQ(QFile::permissions(upgraded) & ~(QFile::ReadUser | QFile::WriteUser),
              QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup);
    EXPECT_EQ(FolderEntries(), (QStringList{u"work(3.0).qbk"_qs, u"work.qbk"_qs}));
}

TEST_F(UpgradeTest, LongNamesAndDatesAreShortenedToFitTheirColumns)
{
    // An 80-character name and a 200-character date, both longer than their columns.
    const QString longName = QString(80, u'长') + u".pdf"_qs;
    const QString longDate = QString(200, u'9');
    {
        OlderNotebook older(PathOf(u"long.qbk"_qs), u"pw"_qs);
        older.AddFile(u"页"_qs, longName, "pdf", u"'"_qs + longDate + u"'"_qs);
    }
    const Upgraded upgraded = ReadUpgraded(QbkUpdata(PathOf(u"long.qbk"_qs), u"pw"_qs), u"pw"_qs);
    ASSERT_EQ(upgraded.files.size(), 1);
    const QStringList parts = upgraded.files.first().split(u" | "_qs);
    // mid(5) skips the four-character key and the space that follows it.
    const QString name = parts[0].mid(5);
    EXPECT_TRUE(name.endsWith(u".pdf"_qs)) << name.toStdString();
    // The name is shortened before its extension: a prefix of the long name followed by ".pdf".
    EXPECT_TRUE(longName.startsWith(name.chopped(4)));
    EXPECT_TRUE(FitsAttachmentField(name));
    EXPECT_TRUE(FitsAttachmentField(parts[1]));
    EXPECT_TRUE(parts[1].startsWith(u"添加日期: 999"_qs)) << parts[1].toStdString();
    // The date is cut, but the size part "大小: 3 字节" for the three stored bytes stays whole.
    EXPECT_TRUE(parts[1].endsWith(u"9  大小: 3 字节"_qs)) << parts[1].toStdString();
}

// A conversion that fails leaves nothing behind and the older file as it was.
struct Damage {
    // Labels the case in test output and test names.
    const char* name;
    // Writes the damage into the older notebook after the valid page and attachment are in place.
    std::function<void(OlderNotebook&)> write;
    // A part of the error message the failed conversion must contain.
    const char* says;
};

void PrintTo(const Damage& damage, std::ostream* out)
{
    *out << damage.name;
}

// Adds gtest parameters to UpgradeTest so each case gets the temporary folder.
class FailedUpgrades : public UpgradeTest, public ::testing::WithParamInterface<Damage> {};

TEST_P(FailedUpgrades, LeaveNothingBehind)
{
    const QString path = PathOf(u"work.qbk"_qs);
    {
        OlderNotebook older(path, u"pw"_qs);
        older.SetTree({{0, u"页"_qs}});
        older.AddPage(u"页"_qs, "{\\rtf1 page}");
        older.AddFile(u"页"_qs, u"a.txt"_qs, "a");
        GetParam().write(older);
    }
    const QByteArray olderBytes = FileBytes(path);
    // ErrorMessageOf yields the message of the error the conversion throws.
    const QString message = ErrorMessageOf([&] { QbkUpdata(path, u"pw"_qs); });
    EXPECT_THAT(message.toStdString(), HasSubstr(GetParam().says));
    // Only the older file may remain; no partial "(3.0)" file stays behind.
    EXPECT_EQ(FolderEntries(), QStringList{u"work.qbk"_qs});
    EXPECT_EQ(FileBytes(path), olderBytes);
}

QByteArray CutShort(const QByteArray& stored)
{
    // Keeps the first half of the stored bytes, for instance 1000 of 2000.
    return stored.left(stored.size() / 2);
}

INSTANTIATE_TEST_SUITE_P(Damages, FailedUpgrades,
    ::testing::Values(
        Damage{"AttachmentCutShort",
               [](OlderNotebook& older) {
                   // The picture is encoded as the older notebook stores it, cut in half, and
                   // stored as is.
                   older.AddFileStored(u"页"_qs, u"photo.jpg"_qs,
                                       CutShort(older.Encoded(EncodedPicture(FilledImage(50, 50, Qt::blue), "JPG"))));
               },
               "页面“页”的附件“photo.jpg”已经损坏"},
        Damage{"AttachmentOfAnotherPassword",
               [](OlderNotebook& older) {
                   // 5000 bytes encoded under a password other than the notebook's.
                   QByteArray stored(5000, 'z');
                   BlobEncode(stored, u"another"_qs);
                   older.AddFileStored(u"页"_qs, u"b.bin"_qs, stored);
               },
               "页面“页”的附件“b.bin”已经损坏"},
        Damage{"PageDocument",
               [](OlderNotebook& older) { older.AddPageStored(u"坏页"_qs, "not a stored document"); },
               "页面“坏页”的内容已经损坏"},
        Damage{"Tree", [](OlderNotebook& older) { older.SetTreeStored("damaged tree"); }, "页面树已经损坏"},
        Damage{"MissingTable",
               [](OlderNotebook& older) { older.connection().Execute(u"DROP TABLE LISTVIEW"_qs); },
               "no such table: LISTVIEW"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(UpgradeTest, AWrongPasswordReadsNothingAndWritesNothing)
{
    {
        OlderNotebook older(PathOf(u"work.qbk"_qs), u"right"_qs);
        older.AddPage(u"页"_qs, "{\\rtf1 page}");
    }
    // The right password opens the file as an older notebook and the wrong one does not.
    EXPECT_TRUE(OpensAsOlderNotebook(PathOf(u"work.qbk"_qs), u"right"_qs));
    EXPECT_FALSE(OpensAsOlderNotebook(PathOf(u"work.qbk"_qs), u"wrong"_qs));
    // With the wrong password the conversion throws Error and creates no file.
    EXPECT_THROW(QbkUpdata(PathOf(u"work.qbk"_qs), u"wrong"_qs), Error);
    EXPECT_EQ(FolderEntries(), QStringList{u"work.qbk"_qs});
}

TEST_F(UpgradeTest, ADiskThatFillsUpLeavesNothingBehind)
{
    const QString path = PathOf(u"work.qbk"_qs);
    {
        OlderNotebook older(path, u"pw"_qs);
        older.AddPage(u"页"_qs, "{\\rtf1 page}");
        // 2 << 20 is 2 MiB, filled with seeded random words (size / 4 quint32 values), so every
        // run stores the same bytes.
        QByteArray large(2 << 20, Qt::Uninitialized);
        QRandomGenerator(4).fillRange(reinterpret_cast<quint32*>(large.data()), large.size() / 4);
        older.AddFile(u"页"_qs, u"large.bin"_qs, large);
    }
    {
        // A 1 MiB file size limit holds only within this block, below the 2 MiB attachment, so the
        // conversion fails while writing.
        FileSizeLimit limit(1 << 20);
        EXPECT_THROW(QbkUpdata(path, u"pw"_qs), Error);
    }
    EXPECT_EQ(FolderEntries(), QStringList{u"work.qbk"_qs});
}

} // namespace
