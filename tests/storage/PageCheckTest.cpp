/*
 * Checks KeyAuthenticatesSomePage against notebook files created with one password and then
 * damaged in place. Each case names its damage, the password to try and whether that key should be
 * accepted.
 */
#include "storage/Derivations.h"
#include "storage/Engine.h"
#include "storage/Layout.h"
#include "storage/PageCheck.h"

#include "TestSupport.h"

#include <QFile>

#include <functional>

using namespace qbk;

namespace {

struct PageCheckCase {
    const char* name;
    std::function<void(QByteArray&)> damage;
    const char* password;
    bool authenticates;
};

void PrintTo(const PageCheckCase& c, std::ostream* out)
{
    *out << c.name;
}

class PageCheck : public TempDirTest, public ::testing::WithParamInterface<PageCheckCase> {};

TEST_P(PageCheck, TellsARightKeyFromAWrongOneWhateverTheFirstPageHolds)
{
    const QString path = PathOf(u"book.qbk"_qs);
    CreateNotebookFile(path, DbPassword(u"right"_qs));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    QByteArray bytes = file.readAll();
    GetParam().damage(bytes);
    // The file is truncated before the damaged bytes go back, so a shortened or emptied copy does
    // not keep the old tail.
    file.resize(0);
    file.seek(0);
    file.write(bytes);
    file.close();
    EXPECT_EQ(KeyAuthenticatesSomePage(path, DbPassword(QString::fromUtf8(GetParam().password))),
              GetParam().authenticates);
}

const auto kNothing = [](QByteArray&) {};

INSTANTIATE_TEST_SUITE_P(Files, PageCheck,
    ::testing::Values(
        PageCheckCase{"IntactRightKey", kNothing, "right", true},
        PageCheckCase{"IntactWrongKey", kNothing, "wrong", false},
        PageCheckCase{"FirstPageDamagedRightKey", [](QByteArray& b) { b[500] = char(b[500] ^ 1); }, "right", true},
        PageCheckCase{"FirstPageDamagedWrongKey", [](QByteArray& b) { b[500] = char(b[500] ^ 1); }, "wrong", false},
        PageCheckCase{"SaltDamaged", [](QByteArray& b) { b[3] = char(b[3] ^ 1); }, "right", false},
        PageCheckCase{"ShorterThanAPage", [](QByteArray& b) { b.truncate(1000); }, "right", false},
        PageCheckCase{"Empty", [](QByteArray& b) { b.clear(); }, "right", false},
        PageCheckCase{"PlainText", [](QByteArray& b) { b = QByteArray(4096, 'x'); }, "right", false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PageCheckFile, AMissingFileAuthenticatesNothing)
{
    EXPECT_FALSE(KeyAuthenticatesSomePage(u"/nonexistent/book.qbk"_qs, DbPassword(u""_qs)));
}

} // namespace
