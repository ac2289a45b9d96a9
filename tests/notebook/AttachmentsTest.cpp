/*
 * Tests how files are attached to a notebook's pages through the AttachmentTest fixture.
 * AddAttachment and AddAttachmentFiles store a file's name, an info text, its bytes and, for
 * pictures, a thumbnail in a row of the page. RenameAttachment and DeleteAttachments change those
 * rows, and PutFiles writes their bytes back out to a folder. Each test writes input files with
 * WriteFile, calls the functions on m_book and reads the page's rows back with Rows. A refusal
 * arrives as a thrown error, captured by ErrorMessageOf, and the tests check that rows stored
 * earlier stay as they were.
 */
#include "notebook/Thumbnails.h"

#include "storage/TextCodec.h"

#include "AttachmentFixture.h"
#include "Pictures.h"

#include <QFileInfo>

#include <sys/stat.h>

using namespace qbk;

namespace {

// A path that is a file but cannot be read: the process's own memory at address 0, which is
// never mapped. (Permissions would not do: the tests may run as root.)
const QString kUnreadable = QStringLiteral("/proc/self/mem");

} // namespace

TEST_F(AttachmentTest, AddStoresNameInfoBytesAndNoThumbnailForOtherFiles)
{
    // Eighteen bytes, so the size text below is "18 字节": up to 1024 bytes the count is given in
    // bytes.
    const QByteArray bytes("hello, attachments");
    const QDateTime when(QDate(2024, 3, 5), QTime(9, 7, 3));
    // The stored name is the file name of the path, not the whole path.
    const AddedAttachment added = AddAttachment(m_book, u"页面"_qs, WriteFile(u"说明.txt"_qs, bytes), when);
    EXPECT_FALSE(added.replaced);
    EXPECT_EQ(added.item.name, u"说明.txt"_qs);
    // Info text is the date added, then two spaces and the size; month, day and hour have no
    // leading zero, minutes and seconds have two digits.
    EXPECT_EQ(added.item.info, u"添加日期: 2024/3/5 9:07:03  大小: 18 字节"_qs);
    // Only pictures get a thumbnail; for other files it stays null in the returned item and in the
    // row.
    EXPECT_TRUE(added.item.thumbnail.isNull());

    const auto rows = Rows(u"页面"_qs);
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows[0].id, added.item.id);
    EXPECT_EQ(rows[0].name, u"说明.txt"_qs);
    EXPECT_EQ(rows[0].info, added.item.info);
    EXPECT_EQ(rows[0].data, bytes);
    EXPECT_TRUE(rows[0].thumbnailIsNull);
}

TEST_F(AttachmentTest, PicturesGetAThumbnailAndTheirDimensions)
{
    // The extension is upper case here, so the picture check ignores letter case.
    const QByteArray png = EncodedPicture(FilledImage(300, 150, Qt::red), "png");
    const AddedAttachment added = AddAttachment(m_book, u"P"_qs, WriteFile(u"photo.PNG"_qs, png));
    EXPECT_TRUE(added.item.info.endsWith(u"  尺寸: 300 x 150"_qs)) << added.item.info.toStdString();
    // The thumbnail is always 96 x 96, whatever the picture's proportions.
    EXPECT_EQ(added.item.thumbnail.size(), QSize(96, 96));

    const auto rows = Rows(u"P"_qs);
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows[0].data, png);
    // The row keeps the thumbnail as BMP bytes, which must decode back to an image.
    const QImage stored = ReadThumbnailBmp(rows[0].thumbnail);
    ASSERT_FALSE(stored.isNull());
    // 300 x 150 scales to 96 x 48 and is centred on white: (96 - 48) / 2 = 24, so row 24 is the
    // first red one and row 23 is still background.
    EXPECT_EQ(stored.pixel(0, 24), QColor(Qt::red).rgb());
    EXPECT_EQ(stored.pixel(0, 23), QColor(Qt::white).rgb());
}

TEST_F(AttachmentTest, ScanJpegIsNoPictureButPhotoJPGIs)
{
    const QByteArray jpeg = EncodedPicture(FilledImage(64, 48, Qt::blue), "jpeg");
    // Same JPEG bytes under two names: only the extension decides whether they are treated as a
    // picture.
    AddAttachment(m_book, u"P"_qs, WriteFile(u"scan.jpeg"_qs, jpeg));
    AddAttachment(m_book, u"P"_qs, WriteFile(u"photo.JPG"_qs, jpeg));
    const auto rows = Rows(u"P"_qs);
    ASSERT_EQ(rows.size(), 2);
    // Rows come back in the order they were added, so rows[0] is scan.jpeg.
    EXPECT_TRUE(rows[0].thumbnailIsNull);
    EXPECT_FALSE(rows[0].info.contains(u"尺寸"_qs));
    EXPECT_FALSE(rows[1].thumbnailIsNull);
    EXPECT_TRUE(rows[1].info.endsWith(u"  尺寸: 64 x 48"_qs));
}

TEST_F(AttachmentTest, AddingTheSameNameReplacesTheRowAndKeepsAnOldThumbnail)
{
    const QByteArray png = EncodedPicture(FilledImage(50, 30, Qt::red), "png");
    const AddedAttachment first = AddAttachment(m_book, u"P"_qs, WriteFile(u"a.png"_qs, png));
    // Thumbnail bytes of the first add, to compare after the replacement.
    const QByteArray thumbnail = Rows(u"P"_qs)[0].thumbnail;

    // Same name, bytes that are no picture: replaced, the thumbnail stays, no dimensions.
    const QString path = WriteFile(u"a.png"_qs, QByteArray("not a picture any more"));
    const AddedAttachment second = AddAttachment(m_book, u"P"_qs, path);
    // A second add under an existing name on the same page updates that row in place and keeps its
    // id.
    EXPECT_TRUE(second.replaced);
    EXPECT_EQ(second.item.id, first.item.id);
    // The new bytes decode to no picture, so the returned item has no thumbnail even though the
    // row keeps its old one.
    EXPECT_TRUE(second.item.thumbnail.isNull());
    const auto rows = Rows(u"P"_qs);
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows[0].data, QByteArray("not a picture any more"));
    EXPECT_EQ(rows[0].thumbnail, thumbnail);
    EXPECT_FALSE(rows[0].info.contains(u"尺寸"_qs));

    // Names are per page and exact: another page, or another letter case, is another row.
    AddAttachment(m_book, u"Q"_qs, path);
    // A.png differs from a.png only in case and becomes a second row on P.
    AddAttachment(m_book, u"P"_qs, WriteFile(u"A.png"_qs, png));
    EXPECT_EQ(Rows(u"Q"_qs).size(), 1);
    EXPECT_EQ(Rows(u"P"_qs).size(), 2);
}

// Each parameter pairs a byte count with the size text expected at the end of the info.
class SizeTexts : public AttachmentTest, public ::testing::WithParamInterface<std::pair<int, const char16_t*>> {};

TEST_P(SizeTexts, InformationTextCarriesTheSizeText)
{
    const auto [size, text] = GetParam();
    const AddedAttachment added = AddAttachment(m_book, u"P"_qs, WriteFile(u"f.bin"_qs, QByteArray(size, 'x')));
    EXPECT_TRUE(added.item.info.endsWith(u"  大小: "_qs + QString::fromUtf16(text))) << added.item.info.toStdString();
    EXPECT_EQ(Rows(u"P"_qs)[0].data.size(), size);
}

INSTANTIATE_TEST_SUITE_P(Cases, SizeTexts,
                         ::testing::Values(std::pair{0, u" 字节"}, std::pair{500, u"500 字节"},
                                           std::pair{1024, u"1024 字节"}, std::pair{1025, u"1 KB"},
                                           std::pair{1536, u"1.5 KB"}, std::pair{1048576, u"1024 KB"},
                                           std::pair{1048577, u"1 MB"}),
                         [](const auto& info) { return "bytes_" + std::to_string(info.param.first); });

TEST_F(AttachmentTest, NameTooLongForItsColumnIsRefusedAndNothingIsStored)
{
    const QString longest = QString(58, u'长') + u".txt"_qs;    // 116 + 4 bytes
    // The limit is counted in bytes of the stored encoding, where each 长 takes two bytes, so 120
    // bytes is the most that fits.
    ASSERT_EQ(ToStored(longest).size(), 120);
    AddAttachment(m_book, u"P"_qs, WriteFile(longest, "x"));
    EXPECT_EQ(Rows(u"P"_qs).value(0).name, longest);

    // One more character makes 122 bytes, over the limit.
    const QString tooLong = u"长"_qs + longest;
    const QString message = ErrorMessageOf([&] { AddAttachment(m_book, u"P"_qs, WriteFile(tooLong, "x")); });
    EXPECT_TRUE(message.contains(tooLong)) << message.toStdString();
    // The refused add leaves only the row of the first name.
    EXPECT_EQ(Rows(u"P"_qs).size(), 1);
}

TEST_F(AttachmentTest, LongestInformationTextFits)
{
    // A picture with long dimensions whose size text is as long as size texts get.
    QByteArray png = EncodedPicture(FilledImage(99999, 12, Qt::white, QImage::Format_Mono), "png");
    // Keeps the padding below positive, so the file size lands exactly on 1048570.
    ASSERT_LT(png.size(), 1048566);
    png.append(QByteArray(1048570 - png.size(), '\0'));    // 1023.99 KB; decoders stop at the end
    const AddedAttachment added =
        AddAttachment(m_book, u"P"_qs, WriteFile(u"big.png"_qs, png), QDateTime(QDate(2999, 12, 28), QTime(23, 59, 59)));
    // 1048570 / 1024 is 1023.994…, shown as 1023.99 KB; with five-digit width and all date parts
    // two digits wide this is the longest info text, and it must be stored whole.
    EXPECT_EQ(added.item.info, u"添加日期: 2999/12/28 23:59:59  大小: 1023.99 KB  尺寸: 99999 x 12"_qs);
    EXPECT_EQ(Rows(u"P"_qs).value(0).info, added.item.info);
}

TEST_F(AttachmentTest, BatchSkipsFoldersGoesOnAfterARefusalAndStopsAtAFileItCannotRead)
{
    const QString first = WriteFile(u"1.txt"_qs, "one");
    // 121 single-byte characters, one byte over the name limit.
    const QString tooLong = WriteFile(QString(121, u'x'), "long");
    const QString third = WriteFile(u"3.txt"_qs, "three");
    QStringList added;
    QStringList refused;
    const auto onAdded = [&](const AddedAttachment& a) { added << a.item.name; };
    const auto onRefused = [&](const QString& message) { refused << message; };

    // The folder and the path that does not exist are passed over without a refusal; the too-long
    // name is refused and the batch goes on; the return value counts the files added.
    const int count = AddAttachmentFiles(m_book, u"P"_qs, {first, PathOf(u"in"_qs), tooLong, PathOf(u"gone"_qs), third},
                                         onAdded, onRefused);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(added, (QStringList{u"1.txt"_qs, u"3.txt"_qs}));
    ASSERT_EQ(refused.size(), 1);
    EXPECT_TRUE(refused[0].contains(QString(121, u'x')));

    // A file that cannot be read stops the batch; the row of that name keeps what it held.
    const qint64 kept = InsertRow(u"P"_qs, u"mem"_qs, "old bytes");
    const QString last = WriteFile(u"4.txt"_qs, "four");
    added.clear();
    const QString message = ErrorMessageOf([&] {
        // 2.txt is added before the unreadable file stops the batch, and 4.txt is never reached.
        AddAttachmentFiles(m_book, u"P"_qs, {WriteFile(u"2.txt"_qs, "two"), kUnreadable, last}, onAdded, onRefused);
    });
    EXPECT_TRUE(message.contains(kUnreadable)) << message.toStdString();
    EXPECT_EQ(added, QStringList{u"2.txt"_qs});
    QStringList names;
    for (const auto& row : Rows(u"P"_qs)) {
        names << row.name;
        if (row.id == kept) {
            EXPECT_EQ(row.data, QByteArray("old bytes"));
        }
    }
    // The failing file left the row "mem" untouched and added nothing after it.
    EXPECT_EQ(names, (QStringList{u"1.txt"_qs, u"3.txt"_qs, u"mem"_qs, u"2.txt"_qs}));
}

TEST_F(AttachmentTest, DeleteRemovesAllOrNone)
{
    const qint64 a = AddAttachment(m_book, u"P"_qs, WriteFile(u"a"_qs, "a")).item.id;
    const qint64 b = AddAttachment(m_book, u"P"_qs, WriteFile(u"b"_qs, "b")).item.id;
    const qint64 c = AddAttachment(m_book, u"P"_qs, WriteFile(u"c"_qs, "c")).item.id;
    const qint64 elsewhere = AddAttachment(m_book, u"Q"_qs, WriteFile(u"d"_qs, "d")).item.id;

    // An id from page Q counts as missing on page P, so the whole call throws and a is not deleted
    // either.
    EXPECT_THROW(DeleteAttachments(m_book, u"P"_qs, {a, elsewhere}), AttachmentMissing);
    EXPECT_EQ(Rows(u"P"_qs).size(), 3);

    DeleteAttachments(m_book, u"P"_qs, {a, c});
    const auto rows = Rows(u"P"_qs);
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows[0].id, b);
    EXPECT_EQ(Rows(u"Q"_qs).size(), 1);
}

// label names the test case; current is the attachment's file name, typed is what the user enters
// and stored is the name expected afterwards.
struct RenameCase {
    const char* label;
    const char16_t* current;
    const char16_t* typed;
    const char16_t* stored;
};

// Makes gtest print a failing case by its label.
void PrintTo(const RenameCase& c, std::ostream* out)
{
    *out << c.label;
}

class Renames : public AttachmentTest, public ::testing::WithParamInterface<RenameCase> {};

TEST_P(Renames, StoreTheNameWithTheExtensionKept)
{
    const RenameCase& c = GetParam();
    const AddedAttachment added = AddAttachment(m_book, u"P"_qs, WriteFile(QString::fromUtf16(c.current), "bytes"));
    const QString stored = RenameAttachment(m_book, u"P"_qs, added.item.id, QString::fromUtf16(c.typed));
    EXPECT_EQ(stored, QString::fromUtf16(c.stored));
    const auto rows = Rows(u"P"_qs);
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows[0].name, QString::fromUtf16(c.stored));
    EXPECT_EQ(rows[0].data, QByteArray("bytes"));
    // Renaming changes only the name; bytes and info text stay.
    EXPECT_EQ(rows[0].info, added.item.info);
}

// The current extension is appended unless the typed name already ends with it, compared without
// case and keeping the typed case; any other extension stays as part of the name; folder parts are
// dropped and an empty name keeps the old one.
INSTANTIATE_TEST_SUITE_P(
    Cases, Renames,
    ::testing::Values(RenameCase{"extension_appended", u"photo.jpg", u"holiday", u"holiday.jpg"},
                      RenameCase{"other_extension_kept_in_name", u"photo.jpg", u"holiday.png", u"holiday.png.jpg"},
                      RenameCase{"case_of_extension_alone", u"Photo.JPG", u"x.jpg", u"x.jpg"},
                      RenameCase{"no_extension", u"README", u"notes", u"notes"},
                      RenameCase{"folder_part_dropped", u"a.txt", u"../dir/b.txt", u"b.txt"},
                      RenameCase{"empty_keeps_old", u"a.txt", u"", u"a.txt"},
                      RenameCase{"chinese", u"a.txt", u"说明", u"说明.txt"}),
    [](const auto& info) { return std::string(info.param.label); });

TEST_F(AttachmentTest, RenameOntoAnotherAttachmentsNameIsRefused)
{
    const qint64 a = AddAttachment(m_book, u"P"_qs, WriteFile(u"a.txt"_qs, "a")).item.id;
    AddAttachment(m_book, u"P"_qs, WriteFile(u"b.txt"_qs, "b"));
    AddAttachment(m_book, u"Q"_qs, WriteFile(u"c.txt"_qs, "c"));

    // "b" becomes "b.txt" once the extension is added, which another row of P already holds, so
    // the message names b.txt.
    const QString message = ErrorMessageOf([&] { RenameAttachment(m_book, u"P"_qs, a, u"b"_qs); });
    EXPECT_TRUE(message.contains(u"b.txt"_qs)) << message.toStdString();
    EXPECT_THROW(RenameAttachment(m_book, u"P"_qs, a, u"b.txt"_qs), AttachmentRefused);
    EXPECT_EQ(Rows(u"P"_qs)[0].name, u"a.txt"_qs);

    // A name of another page, or the same name in another letter case, is free.
    EXPECT_EQ(RenameAttachment(m_book, u"P"_qs, a, u"c"_qs), u"c.txt"_qs);
    EXPECT_EQ(RenameAttachment(m_book, u"P"_qs, a, u"B.txt"_qs), u"B.txt"_qs);
    // 200 characters plus ".txt" exceed the name column, so this rename is refused too.
    EXPECT_THROW(RenameAttachment(m_book, u"P"_qs, a, QString(200, u'n')), AttachmentRefused);
    // The two refused renames left the row at its last accepted name.
    EXPECT_EQ(Rows(u"P"_qs)[0].name, u"B.txt"_qs);
}

TEST_F(AttachmentTest, PutFilesWritesTheBytesAndReplacesWithoutAsking)
{
    const qint64 a = AddAttachment(m_book, u"P"_qs, WriteFile(u"a.txt"_qs, "alpha")).item.id;
    const qint64 empty = AddAttachment(m_book, u"P"_qs, WriteFile(u"empty"_qs, "")).item.id;
    const QString out = PathOf(u"out"_qs);
    QDir().mkdir(out);
    QFile old(out + u"/a.txt"_qs);
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("an older file of that name, longer");
    old.close();

    // One path per id, in the order the ids are given, each the folder plus the stored name.
    const QStringList written = PutFiles(m_book, u"P"_qs, {a, empty}, out);
    EXPECT_EQ(written, (QStringList{out + u"/a.txt"_qs, out + u"/empty"_qs}));
    QFile back(written[0]);
    ASSERT_TRUE(back.open(QIODevice::ReadOnly));
    // The older, longer file is overwritten completely, not just over its first bytes.
    EXPECT_EQ(back.readAll(), QByteArray("alpha"));
    // An attachment with no bytes still gets a file, of size zero.
    EXPECT_EQ(QFileInfo(written[1]).size(), 0);
    EXPECT_TRUE(QFileInfo(written[1]).isFile());

    // The folder is made when missing (one level).
    EXPECT_EQ(PutFiles(m_book, u"P"_qs, {a}, PathOf(u"new"_qs)), QStringList{PathOf(u"new/a.txt"_qs)});
    EXPECT_THROW(PutFiles(m_book, u"P"_qs, {a}, PathOf(u"x/y/z"_qs)), Error);
}

TEST_F(AttachmentTest, HostileNamesStayInsideTheFolder)
{
    QList<qint64> ids;
    for (const QString& name : {u"../x"_qs, u"a/b"_qs, u".."_qs, u"."_qs, u"/tmp/abs"_qs, u"a_b"_qs})
        ids << InsertRow(u"P"_qs, name, name.toUtf8());
    const QString out = PathOf(u"out"_qs);
    const QStringList written = PutFiles(m_book, u"P"_qs, ids, out);
    ASSERT_EQ(written.size(), ids.size());
    for (const QString& path : written) {
        // Every file lands directly in the output folder, however its name tried to leave it.
        EXPECT_EQ(QFileInfo(path).absolutePath(), QFileInfo(out).absoluteFilePath()) << path.toStdString();
        EXPECT_TRUE(QFileInfo(path).isFile()) << path.toStdString();
    }
    // "a/b" and "a_b" would share a file: the second is numbered.
    EXPECT_EQ(QFileInfo(written[1]).fileName(), u"a_b"_qs);
    // The slash in "a/b" became an underscore; the real "a_b" then found the name taken and got "
    // (2)".
    EXPECT_EQ(QFileInfo(written[5]).fileName(), u"a_b (2)"_qs);
    // Hidden is included so that no written file is missed if its name starts with a dot.
    EXPECT_EQ(QDir(out).entryList(QDir::Files | QDir::Hidden).size(), ids.size());
    // "../x" did not produce a file beside the output folder.
    EXPECT_FALSE(QFile::exists(PathOf(u"x"_qs)));
}

TEST_F(AttachmentTest, PrivateCopiesAreTheUsersAlone)
{
    const qint64 a = AddAttachment(m_book, u"P"_qs, WriteFile(u"a.txt"_qs, "alpha")).item.id;
    const QString written = PutFiles(m_book, u"P"_qs, {a}, PathOf(u"private"_qs), FileAccess::OwnerOnly).value(0);
    struct stat info {};
    ASSERT_EQ(stat(QFile::encodeName(written).constData(), &info), 0);
    // OwnerOnly leaves read and write for the owner alone, mode 0600.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    // Written again over a copy that is there already.
    PutFiles(m_book, u"P"_qs, {a}, PathOf(u"private"_qs), FileAccess::OwnerOnly);
    ASSERT_EQ(stat(QFile::encodeName(written).constData(), &info), 0);
    // The mode is set again when an existing copy is overwritten.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST_F(AttachmentTest, PutFilesStopsAtAFileItCannotWrite)
{
    const qint64 a = AddAttachment(m_book, u"P"_qs, WriteFile(u"a.txt"_qs, "alpha")).item.id;
    const qint64 b = AddAttachment(m_book, u"P"_qs, WriteFile(u"b.txt"_qs, "beta")).item.id;
    const qint64 c = AddAttachment(m_book, u"P"_qs, WriteFile(u"c.txt"_qs, "gamma")).item.id;
    const QString out = PathOf(u"out"_qs);
    // A folder where b.txt should go makes writing it fail.
    QDir().mkpath(out + u"/b.txt"_qs);   // a folder where b.txt would go
    EXPECT_THROW(PutFiles(m_book, u"P"_qs, {a, b, c}, out), Error);
    EXPECT_TRUE(QFileInfo(out + u"/a.txt"_qs).isFile());
    // a.txt written before the failure stays; c.txt after it is never written.
    EXPECT_FALSE(QFile::exists(out + u"/c.txt"_qs));
}

TEST_F(AttachmentTest, ANotebookOpenedForReadingIsNotChanged)
{
    const qint64 a = AddAttachment(m_book, u"P"_qs, WriteFile(u"a.txt"_qs, "alpha")).item.id;
    // Reopens the same file read-only; m_path and Password() come from the fixture.
    m_book.Open(m_path, Password(), Access::ReadOnly);
    EXPECT_THROW(AddAttachment(m_book, u"P"_qs, WriteFile(u"b.txt"_qs, "beta")), Error);
    EXPECT_THROW(RenameAttachment(m_book, u"P"_qs, a, u"c"_qs), Error);
    EXPECT_THROW(DeleteAttachments(m_book, u"P"_qs, {a}), Error);
    // Writing out only reads the notebook.
    EXPECT_EQ(PutFiles(m_book, u"P"_qs, {a}, PathOf(u"out"_qs)).size(), 1);
    const auto rows = Rows(u"P"_qs);
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows[0].name, u"a.txt"_qs);
}
