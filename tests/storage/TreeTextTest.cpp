/*
 * Checks LoadTreeText, which reads indented lines into level and name pairs, and SaveTreeText,
 * which writes them back. Shape flattens a result to "level:name" words, so each case compares one
 * string.
 */
#include "storage/Errors.h"
#include "storage/TreeText.h"

#include "TestSupport.h"

using namespace qbk;

namespace {

QString Shape(const TreeLines& lines)
{
    QStringList parts;
    for (const auto& line : lines)
        parts << QString::number(line.level) + u':' + line.name;
    return parts.join(u' ');
}

} // namespace

struct TreeTextCase {
    const char* label;
    QByteArray text;
    QString shape;   // level:name per node
};

class TreeTextReading : public ::testing::TestWithParam<TreeTextCase> {};

TEST_P(TreeTextReading, BuildsTheTree)
{
    TreeLines lines;
    LoadTreeText(GetParam().text, lines);
    EXPECT_EQ(Shape(lines), GetParam().shape);
}

INSTANTIATE_TEST_SUITE_P(Cases, TreeTextReading,
    ::testing::Values(
        TreeTextCase{"Nested", "A\r\n\tB\r\n\t\tC\r\nD\r\n", u"0:A 1:B 2:C 0:D"_qs},
        TreeTextCase{"BackUpOneLevel", "A\r\n\tB\r\n\t\tC\r\n\tE\r\n", u"0:A 1:B 2:C 1:E"_qs},
        TreeTextCase{"LineEndsOfEveryKind", "A\rB\nC\r\n\r\nD", u"0:A 0:B 0:C 0: 0:D"_qs},
        TreeTextCase{"SpacesCountAsLevels", "A\r\n\tB\r\n  C\r\n", u"0:A 1:B 2:C"_qs},
        TreeTextCase{"TrailingBlanksKept", "A  \r\n", u"0:A  "_qs},
        TreeTextCase{"NulEndsTheText", QByteArray("A\r\nB\0C\r\n", 8), u"0:A 0:B"_qs},
        TreeTextCase{"FirstLineIsTopLevel", "\t\tA\r\n\tB\r\n", u"0:A 1:B"_qs},
        TreeTextCase{"Empty", "", u""_qs},
        TreeTextCase{"ChineseGbk", "\xB2\xE2\xCA\xD4\r\n\t\xD2\xB3\r\n", u"0:测试 1:页"_qs}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(TreeText, InvalidLevelKeepsTheLinesBefore)
{
    TreeLines lines;
    const QString message = ErrorMessageOf([&] { LoadTreeText("A\r\n\tB\r\n\t\t\t\tX\r\nC\r\n", lines); });
    // The jump from level 1 to 4 is refused with a message naming the level and the line, and the
    // lines read before it are kept.
    EXPECT_TRUE(message.contains(u"4"_qs) && message.contains(u"X"_qs)) << message.toStdString();
    EXPECT_EQ(Shape(lines), u"0:A 1:B"_qs);

    // lines is cleared on each load: after this second failure it holds only the one line read
    // before the jump from 0 to 2.
    EXPECT_THROW(LoadTreeText("A\r\n  B\r\n", lines), TreeTextError);   // two spaces after a root
    EXPECT_EQ(Shape(lines), u"0:A"_qs);
}

TEST(TreeText, WritesTabsNameBytesAndCrLf)
{
    const TreeLines lines = {{0, u"A"_qs}, {1, u"测试"_qs}, {2, u"C"_qs}, {0, u"D"_qs}};
    EXPECT_EQ(SaveTreeText(lines), QByteArray("A\r\n\t\xB2\xE2\xCA\xD4\r\n\t\tC\r\nD\r\n"));
    EXPECT_TRUE(SaveTreeText({}).isEmpty());

    TreeLines back;
    LoadTreeText(SaveTreeText(lines), back);
    EXPECT_EQ(back, lines);
}

TEST(TreeText, StorableNames)
{
    // Inner tabs and trailing blanks are allowed; an empty name, a leading space or tab, a CR, an
    // LF or a NUL is not.
    for (const QString& good : {u"A"_qs, u"a b"_qs, u"x\tinside"_qs, u"名称 "_qs})
        EXPECT_TRUE(IsStorablePageName(good)) << good.toStdString();
    for (const QString& bad : {u""_qs, u" lead"_qs, u"\tlead"_qs, u"a\rb"_qs, u"a\nb"_qs, QStringLiteral("a") + QChar(0)})
        EXPECT_FALSE(IsStorablePageName(bad)) << bad.toStdString();
}
