// qbk passwd: a new password for a notebook, or none.
#include "CliFixture.h"

#include "storage/Derivations.h"
#include "storage/Layout.h"

#include <QDir>

// The fixture builds a notebook with no password, since Run is given none. It holds a two-level
// tree, an RTF document on the child page and one attachment. The input files are then deleted so
// the directory checks later find book.qbk alone.
class PasswdCommandTest : public CliTest {
protected:
    void SetUp() override
    {
        m_book = PathOf(u"book.qbk"_qs);
        ASSERT_EQ(Run({u"create"_qs, m_book}).exitCode, 0);
        ASSERT_EQ(Run({u"set-tree"_qs, m_book, WriteFile(u"tree.txt"_qs, "首页\n\t子页\n")}).exitCode, 0);
        ASSERT_EQ(Run({u"put"_qs, m_book, u"子页"_qs, WriteFile(u"doc.rtf"_qs, "{\\rtf1 child}")}).exitCode, 0);
        ASSERT_EQ(Run({u"attach"_qs, m_book, u"子页"_qs, WriteFile(u"a.txt"_qs, "attached bytes")}).exitCode, 0);
        QFile::remove(PathOf(u"tree.txt"_qs));
        QFile::remove(PathOf(u"doc.rtf"_qs));
        QFile::remove(PathOf(u"a.txt"_qs));
    }

    // What the tool reads from the notebook under password, or the failure.
    QByteArray ReadBack(const QString& password)
    {
        QByteArray all;
        for (const QStringList& args : {QStringList{u"tree"_qs, m_book}, QStringList{u"cat"_qs, m_book, u"子页"_qs, u"--rtf"_qs},
                                        QStringList{u"get"_qs, m_book, u"子页"_qs, u"a.txt"_qs}}) {
            const Result r = Run(args, password);
            all += r.exitCode == 0 ? r.out : QByteArray("failed: ") + r.err;
            all += '\n';
        }
        return all;
    }

    QString m_book;
};

TEST_F(PasswdCommandTest, SetsChangesAndRemovesThePassword)
{
    // Baseline with no password: the tree's two lines, a newline, the RTF, a newline, then the
    // attachment bytes and a newline.
    const QByteArray contents = ReadBack(QString());
    ASSERT_EQ(contents, QByteArray("首页\n\t子页\n\n{\\rtf1 child}\nattached bytes\n"));

    struct Step {
        QString from, to;
        bool fromFile;
    };
    // Each step starts from the password the one before set: none, then "第一 pass" read from a
    // file, then "second" from the environment, then none again.
    const Step steps[] = {{QString(), u"第一 pass"_qs, true}, {u"第一 pass"_qs, u"second"_qs, false},
                          {u"second"_qs, QString(), false}};
    for (const Step& step : steps) {
        SCOPED_TRACE(step.to.toStdString());
        Result r;
        if (step.fromFile) {
            // The file ends in a newline, yet ReadBack(step.to) must succeed, so the tool must not
            // keep that newline as part of the password.
            r = Run({u"passwd"_qs, m_book, u"--new-password-file"_qs, WriteFile(u"new.txt"_qs, step.to.toUtf8() + "\n")},
                    step.from);
        } else {
            m_environment[u"QBK_NEW_PASSWORD"_qs] = step.to;
            r = Run({u"passwd"_qs, m_book}, step.from);
        }
        // Cleared before ReadBack so QBK_NEW_PASSWORD does not reach the reading runs or the next
        // step.
        m_environment.clear();
        QFile::remove(PathOf(u"new.txt"_qs));
        ASSERT_EQ(r.exitCode, 0) << r.err.constData();
        EXPECT_EQ(ReadBack(step.to), contents);
        // The database must now refuse a connection made with the password it had before the step.
        EXPECT_FALSE(qbk::TryConnect(m_book, qbk::DbPassword(step.from))) << "the old password no longer opens it";
        // Hidden files are listed too, so a leftover journal or temporary copy starting with a dot
        // would fail the check.
        EXPECT_EQ(QDir(m_dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{u"book.qbk"_qs});
    }
}

// Each refusal or failure exits with 1 and an error naming its cause. The notebook must still open
// with no password and show the same tree, and no other file may appear.
TEST_F(PasswdCommandTest, RefusalsAndFailuresChangeNothing)
{
    // The attachment's stored bytes end early: it cannot be re-encoded.
    {
        qbk::Notebook book;
        book.Open(m_book, QString());
        // Cutting four bytes from every stored attachment damages it, so only re-encoding it can
        // fail.
        book.connection().Execute(u"UPDATE FILEDATA SET FDATA = substr(FDATA, 1, length(FDATA) - 4)"_qs);
    }
    struct Case {
        const char* name;
        QString password;
        bool newPassword;
        const char* error;
    };
    const Case cases[] = {
        {"no new password", QString(), false, "QBK_NEW_PASSWORD"},
        {"wrong password", u"wrong"_qs, true, "wrong password"},
        {"damaged attachment", QString(), true, "a.txt"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Cleared on every round so the "no new password" case truly has no new password.
        m_environment.clear();
        if (c.newPassword)
            m_environment[u"QBK_NEW_PASSWORD"_qs] = u"new"_qs;
        const Result r = Run({u"passwd"_qs, m_book}, c.password);
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_TRUE(r.err.contains(c.error)) << r.err.constData();
        EXPECT_TRUE(qbk::TryConnect(m_book, qbk::DbPassword(QString())));
        EXPECT_EQ(Run({u"tree"_qs, m_book}).out, QByteArray("首页\n\t子页\n"));
        EXPECT_EQ(QDir(m_dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{u"book.qbk"_qs});
    }
}
