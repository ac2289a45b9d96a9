/*
 * Checks LowerExt, which lower-cases the extension after the last dot of a name's last segment,
 * and SizeText, which scales a byte count to bytes, KB, MB or GB.
 */
#include "storage/FuncUnit.h"

#include <gtest/gtest.h>

using namespace qbk;

TEST(LowerExt, Cases)
{
    const std::pair<QString, QString> cases[] = {
        {u"photo.JPG"_qs, u".jpg"_qs},
        {u"archive.tar.gz"_qs, u".gz"_qs},
        {u"C:\\a.b\\readme"_qs, u""_qs},
        {u"/home/u/a.b/readme"_qs, u""_qs},
        {u"README"_qs, u""_qs},
        {u"name."_qs, u"."_qs},
        {u"图片.PNG"_qs, u".png"_qs},
        {u"Ä.ÄBC"_qs, u".Äbc"_qs},   // only A-Z are lower-cased
        {u"notes.QBK"_qs, u".qbk"_qs},
    };
    for (const auto& [name, ext] : cases)
        EXPECT_EQ(LowerExt(name), ext) << name.toStdString();
}

TEST(SizeText, Cases)
{
    // A size moves to the next unit only above 1024 of the current one: 1024 stays bytes, 1025 is
    // 1 KB, and 1100 / 1024 = 1.074 shows as 1.07.
    const std::pair<qint64, QString> cases[] = {
        {0, u" 字节"_qs},
        {500, u"500 字节"_qs},
        {1024, u"1024 字节"_qs},
        {1025, u"1 KB"_qs},
        {1536, u"1.5 KB"_qs},
        {1048576, u"1024 KB"_qs},
        {1048577, u"1 MB"_qs},
        {1100, u"1.07 KB"_qs},
        {1073741825, u"1 GB"_qs},
        {qint64(1) << 32 | 7, u"7 字节"_qs},   // sizes are 32-bit
    };
    for (const auto& [bytes, text] : cases)
        EXPECT_EQ(SizeText(bytes), text) << bytes;
}
