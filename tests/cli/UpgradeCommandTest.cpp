// qbk upgrade: 2.x notebooks written as notebooks of the current layout.
#include "CliFixture.h"
#include "OlderNotebook.h"

#include "notebook/NotebookFiles.h"

#include <QDir>

// The fixture writes "work.qbk" in the older layout with password "密码". It holds two pages with
// RTF documents and an attachment "a.txt" on the child page.
class UpgradeCommandTest : public CliTest {
protected:
    void SetUp() override
    {
        m_older = PathOf(u"work.qbk"_qs);
        OlderNotebook older(m_older, u"密码"_qs);
        older.SetTree({{0, u"首页"_qs}, {1, u"子页"_qs}});
        older.AddPage(u"首页"_qs, "{\\rtf1 home}");
        older.AddPage(u"子页"_qs, "{\\rtf1 child}");
        older.AddFile(u"子页"_qs, u"a.txt"_qs, "attached");
    }

    QStringList Files() const { return QDir(m_dir.path()).entryList(QDir::Files | QDir::Hidden); }

    QString m_older;
};

// The upgraded notebook is named "work(3.0).qbk" beside the original, and its full path alone is
// printed on stdout, followed by a newline.
TEST_F(UpgradeCommandTest, WritesTheNewNotebookBesideTheOldOneAndPrintsItsPath)
{
    const Result r = Run({u"upgrade"_qs, m_older}, u"密码"_qs);
    ASSERT_EQ(r.exitCode, 0) << r.err.constData();
    const QString upgraded = PathOf(u"work(3.0).qbk"_qs);
    EXPECT_EQ(r.out, upgraded.toUtf8() + '\n');
    EXPECT_EQ(Run({u"tree"_qs, upgraded}, u"密码"_qs).out, QByteArray("首页\n\t子页\n"));
    EXPECT_EQ(Run({u"cat"_qs, upgraded, u"子页"_qs, u"--rtf"_qs}, u"密码"_qs).out, QByteArray("{\\rtf1 child}"));
}

// A second upgrade is refused with a message pointing at --replace and leaves the first result's
// bytes untouched. With --replace it succeeds, and only the old and new notebooks remain.
TEST_F(UpgradeCommandTest, AnExistingNewNotebookIsReplacedOnlyWithReplace)
{
    ASSERT_EQ(Run({u"upgrade"_qs, m_older}, u"密码"_qs).exitCode, 0);
    const QString upgraded = PathOf(u"work(3.0).qbk"_qs);
    QFile file(upgraded);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray first = file.readAll();
    file.close();

    const Result refused = Run({u"upgrade"_qs, m_older}, u"密码"_qs);
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_TRUE(refused.err.contains("--replace")) << refused.err.constData();
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), first);
    file.close();

    const Result replaced = Run({u"upgrade"_qs, m_older, u"--replace"_qs}, u"密码"_qs);
    EXPECT_EQ(replaced.exitCode, 0) << replaced.err.constData();
    EXPECT_EQ(Run({u"tree"_qs, upgraded}, u"密码"_qs).out, QByteArray("首页\n\t子页\n"));
    EXPECT_EQ(Files(), (QStringList{u"work(3.0).qbk"_qs, u"work.qbk"_qs}));
}

// A wrong password, a notebook already in the current layout and a missing path each exit with 1
// and say why. Only the two files the test started with remain.
TEST_F(UpgradeCommandTest, RefusalsSayWhyAndWriteNothing)
{
    const QString current = PathOf(u"current.qbk"_qs);
    qbk::CreateNotebook(current, u"密码"_qs);
    const struct {
        QString file;
        QString password;
        const char* says;
    } cases[] = {
        {m_older, u"wrong"_qs, "wrong password"},
        {current, u"密码"_qs, "current format already"},
        {PathOf(u"missing.qbk"_qs), u"密码"_qs, "no notebook at"},
    };
    for (const auto& c : cases) {
        const Result r = Run({u"upgrade"_qs, c.file}, c.password);
        EXPECT_EQ(r.exitCode, 1) << c.says;
        EXPECT_TRUE(r.err.contains(c.says)) << r.err.constData();
    }
    EXPECT_EQ(Files(), (QStringList{u"current.qbk"_qs, u"work.qbk"_qs}));
}

// Every stored attachment in the older table is overwritten with five arbitrary bytes. The upgrade
// must fail naming "a.txt", and no new notebook may be left behind.
TEST_F(UpgradeCommandTest, ADamagedAttachmentFailsTheUpgradeAndLeavesNothing)
{
    {
        qbk::Connection connection;
        // The older notebook is opened directly at the connection level, with the legacy form of
        // its password.
        connection.Open(m_older, qbk::LegacyDbPassword(u"密码"_qs));
        connection.Execute(u"UPDATE LISTVIEW SET FILEDATA = X'0102030405'"_qs);
    }
    const Result r = Run({u"upgrade"_qs, m_older}, u"密码"_qs);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(QString::fromUtf8(r.err).contains(u"附件“a.txt”已经损坏"_qs)) << r.err.constData();
    EXPECT_EQ(Files(), QStringList{u"work.qbk"_qs});
}
