/*
 * Runs table-driven tests of FileNameFor, which turns a page or attachment name into one file-name
 * component that is not in a given taken set. Every case also checks that the result has no slash
 * and no NUL, and that it fits in 255 bytes once encoded.
 */
#include "notebook/FileNames.h"

#include "TestSupport.h"

#include <QFile>

using namespace qbk;

struct FileNameCase {
    const char* name;
    QString from;
    QSet<QString> taken;
    QString expected;
    // Prints only the case name, so a failure names the case instead of dumping the struct.
    friend void PrintTo(const FileNameCase& c, std::ostream* out) { *out << c.name; }
};

class FileNameRule : public ::testing::TestWithParam<FileNameCase> {};

TEST_P(FileNameRule, GivesOneSafeComponent)
{
    const FileNameCase& c = GetParam();
    const QString name = FileNameFor(c.from, c.taken);
    EXPECT_EQ(name, c.expected);
    EXPECT_FALSE(name.contains(u'/'));
    EXPECT_FALSE(name.contains(QChar(0)));
    // Under UTF-8, 83 three-byte characters plus ".rtf" make 253 bytes, while 84 would make 256.
    // Likewise 63 four-byte emoji make 252 bytes, and 251 x plus " (2)" make exactly 255.
    EXPECT_LE(QFile::encodeName(name).size(), 255);
}

// Taken names are matched exactly, so "A.txt" stays free beside "a.txt". An overlong name is cut
// before its extension, and a number is fitted in by cutting the stem.
INSTANTIATE_TEST_SUITE_P(
    Names, FileNameRule,
    ::testing::Values(
        FileNameCase{"Plain", u"会议记录"_qs, {}, u"会议记录"_qs},
        FileNameCase{"Separators", u"../a/b"_qs, {}, u".._a_b"_qs},
        FileNameCase{"Nul", QStringLiteral("a") + QChar(0) + u"b"_qs, {}, u"ab"_qs},
        FileNameCase{"Empty", QString(), {}, u"_"_qs},
        FileNameCase{"Dot", u"."_qs, {}, u"__"_qs},
        FileNameCase{"DotDot", u".."_qs, {}, u"___"_qs},
        FileNameCase{"HiddenKeepsItsDot", u".profile"_qs, {}, u".profile"_qs},
        FileNameCase{"TakenGetsANumber", u"a.txt"_qs, {u"a.txt"_qs}, u"a (2).txt"_qs},
        FileNameCase{"NextFreeNumber", u"a.txt"_qs, {u"a.txt"_qs, u"a (2).txt"_qs}, u"a (3).txt"_qs},
        FileNameCase{"LetterCaseIsAnotherName", u"A.txt"_qs, {u"a.txt"_qs}, u"A.txt"_qs},
        FileNameCase{"OverlongKeepsItsExtension", QString(100, u'页') + u".rtf"_qs, {}, QString(83, u'页') + u".rtf"_qs},
        FileNameCase{"OverlongWithoutExtension", QString(300, u'x'), {}, QString(255, u'x')},
        FileNameCase{"OverlongAndTaken", QString(255, u'x'), {QString(255, u'x')}, QString(251, u'x') + u" (2)"_qs},
        FileNameCase{"NeverSplitsACharacter", u"😀"_qs.repeated(100), {}, u"😀"_qs.repeated(63)}),
    [](const ::testing::TestParamInfo<FileNameCase>& info) { return std::string(info.param.name); });
