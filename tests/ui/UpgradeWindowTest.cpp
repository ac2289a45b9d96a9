// The upgrade of 2.x notebooks through the window: from the Help menu and from opening one.
#include "WindowFixture.h"

#include "OlderNotebook.h"

#include "notebook/Opening.h"

#include <QDir>
#include <QFile>

using namespace qbk;

namespace {

// The damaged-blob test checks only that the tip begins with this text, because the tip goes on to
// name the attachment that could not be read.
const QString kFailed = QStringLiteral("升级失败，请检查源文件版本是否正确！");

// Builds the whole success tip around the full path of the new file; the tests compare it exactly,
// so any change in wording or quotes fails them.
QString Succeeded(const QString& path)
{
    return QStringLiteral("升级成功，新数据文件“") + path + QStringLiteral("”！");
}

// Adds to WindowTest the 2.x notebooks to upgrade, the menu command that upgrades them, and
// readers for the folder and file bytes the tests compare.
class UpgradeWindowTest : public WindowTest {
protected:
    // A 2.x notebook with a page tree, two documents and an attachment.
    QString MakeOlder(const QString& name, const QString& password)
    {
        const QString path = PathOf(name);
        OlderNotebook older(path, password);
        // The tests expect this tree back after an upgrade as TreeShape {旧页, .子页}, and the child's
        // text as "old child".
        older.SetTree({{0, u"旧页"_qs}, {1, u"子页"_qs}});
        older.AddPage(u"旧页"_qs, "{\\rtf1\\ansi old home}");
        older.AddPage(u"子页"_qs, "{\\rtf1\\ansi old child}");
        // The attachment sits on the child page, so an upgrade has to carry attachments as well as
        // documents and the tree.
        older.AddFile(u"子页"_qs, u"notes.txt"_qs, "attached notes");
        return path;
    }

    // The notebook open before the upgrade, which a refused or failed upgrade keeps open.
    QString OpenFirst()
    {
        // Empty password and one page named Kept; tests that refuse or fail an upgrade check that
        // this path and this tree are still what the window shows.
        const QString first = MakeNotebook(u"first.qbk"_qs, QString(), {{0, u"Kept"_qs}});
        Open(first);
        return first;
    }

    void UpgradeFromMenu(const QString& path)
    {
        // The path is queued before the trigger because the command asks for its file through the
        // prompts; queuing an empty list instead stands for Cancel at the file dialog.
        m_prompts.openNames.enqueue({path});
        Trigger("Menu_Updata");
    }

    QStringList Entries() const
    {
        // Files only, hidden ones included, sorted by name, so the expectations list names
        // alphabetically and any leftover or half-written file in the folder shows up.
        return QDir(m_dir.path()).entryList(QDir::Files | QDir::Hidden, QDir::Name);
    }

    static QByteArray FileBytes(const QString& path)
    {
        QFile file(path);
        // Used to prove that the 2.x file is only read, and that a refused replacement leaves the
        // edited file byte for byte.
        EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
        return file.readAll();
    }
};

TEST_F(UpgradeWindowTest, FromTheMenuWithoutPasswordOpensTheNewNotebookAndNamesIt)
{
    OpenFirst();
    const QString older = MakeOlder(u"work.qbk"_qs, QString());
    const QByteArray olderBytes = FileBytes(older);
    UpgradeFromMenu(older);

    // The new file sits beside the source with "(3.0)" before the suffix: work.qbk becomes
    // work(3.0).qbk.
    const QString upgraded = PathOf(u"work(3.0).qbk"_qs);
    EXPECT_EQ(m_prompts.passwordPrompts, 0) << "the empty password is tried first";
    EXPECT_EQ(m_prompts.dialogTitles.last(), u"打开墨笺录数据文件|*.qbk files|*.qbk"_qs);
    EXPECT_EQ(m_prompts.tips, QStringList{Succeeded(upgraded)}) << "with the full path";
    EXPECT_EQ(m_window->NotebookPath(), upgraded);
    EXPECT_EQ(TreeShape(), (QStringList{u"旧页"_qs, u".子页"_qs}));
    Tree()->setCurrentItem(Node(u"子页"_qs));
    EXPECT_EQ(Editor()->toPlainText(), u"old child"_qs);
    EXPECT_EQ(FileBytes(older), olderBytes) << "the 2.x file is only read";
    EXPECT_EQ(m_window->LoginAttempts, 0);
    EXPECT_TRUE(m_prompts.errors.isEmpty());
}

TEST_F(UpgradeWindowTest, OpeningOneAsksAndUpgradesUnderItsPassword)
{
    const QString first = OpenFirst();
    const QString older = MakeOlder(u"secret.qbk"_qs, u"旧密码"_qs);
    m_window->show();

    // Declined: nothing is written and the open notebook stays.
    m_prompts.passwords.enqueue(u"旧密码"_qs);
    // The password is queued before the answer because opening asks for the password first and
    // only then whether to upgrade.
    m_prompts.questions.enqueue(false);
    Open(older);
    EXPECT_EQ(m_prompts.questionsAsked, QStringList{u"墨笺录提示|你的数据需要升级，现在升级吗？"_qs});
    EXPECT_EQ(m_window->NotebookPath(), first);
    EXPECT_EQ(Entries(), (QStringList{u"first.qbk"_qs, u"secret.qbk"_qs}));

    // Accepted: the upgrade runs at once under the password typed at the prompt.
    m_prompts.passwords.enqueue(u"旧密码"_qs);
    m_prompts.questions.enqueue(true);
    Open(older);
    const QString upgraded = PathOf(u"secret(3.0).qbk"_qs);
    // Two prompts, one for each Open; the accepted upgrade uses the password typed at the second.
    EXPECT_EQ(m_prompts.passwordPrompts, 2) << "no prompt of the upgrade's own";
    EXPECT_EQ(m_prompts.tips, QStringList{Succeeded(upgraded)});
    EXPECT_EQ(m_window->NotebookPath(), upgraded);
    EXPECT_EQ(m_window->NotebookPassword(), u"旧密码"_qs);
    EXPECT_TRUE(m_window->isVisible());
    // The window stays shown and nearly opaque once the upgrade has opened the new notebook.
    EXPECT_GT(m_window->windowOpacity(), 0.9);
    EXPECT_EQ(m_window->LoginAttempts, 0);
}

TEST_F(UpgradeWindowTest, ASecondUpgradeAsksBeforeReplacingTheFirst)
{
    const QString older = MakeOlder(u"work.qbk"_qs, QString());
    UpgradeFromMenu(older);
    const QString upgraded = PathOf(u"work(3.0).qbk"_qs);
    ASSERT_EQ(m_window->NotebookPath(), upgraded);
    // The first upgrade's notebook gets a page of its own.
    Trigger("TreeMenu_Parent");
    const QString other = OpenFirst();
    // Read after the edit and after another notebook was opened, so the comparison below shows
    // whether the refused replacement touched the file.
    const QByteArray edited = FileBytes(upgraded);

    m_prompts.questions.enqueue(false);
    UpgradeFromMenu(older);
    ASSERT_EQ(m_prompts.questionsAsked.size(), 1);
    EXPECT_TRUE(m_prompts.questionsAsked.first().contains(upgraded));
    EXPECT_EQ(FileBytes(upgraded), edited) << "kept when the answer is Cancel";
    EXPECT_EQ(m_window->NotebookPath(), other);

    m_prompts.questions.enqueue(true);
    UpgradeFromMenu(older);
    EXPECT_EQ(m_window->NotebookPath(), upgraded);
    EXPECT_EQ(TreeShape(), (QStringList{u"旧页"_qs, u".子页"_qs})) << "replaced, not added to";
    Notebook book;
    book.Open(upgraded, QString(), Access::ReadOnly);
    DataSet rows(book.connection());
    rows.OpenTable(u"TEXTDATA"_qs);
    int count = 0;
    for (; !rows.Eof(); rows.Next())
        ++count;
    // Two rows match the two pages of the 2.x notebook; the page added above would make three if
    // the earlier file had been added to rather than replaced.
    EXPECT_EQ(count, 2) << "one row per page";
    EXPECT_EQ(Entries(), (QStringList{u"first.qbk"_qs, u"work(3.0).qbk"_qs, u"work.qbk"_qs}));
}

struct PromptCase {
    const char* name;
    int wrongAnswers;
    bool rightAnswerLast;    // the right password typed after the wrong ones
    bool upgraded;
    // The number of password prompts the upgrade is expected to show.
    int prompts;
    friend void PrintTo(const PromptCase& c, std::ostream* out) { *out << c.name; }
};

class UpgradePrompts : public UpgradeWindowTest, public ::testing::WithParamInterface<PromptCase> {};

TEST_P(UpgradePrompts, AskForThePasswordFiveTimesAtMost)
{
    const PromptCase& c = GetParam();
    const QString first = OpenFirst();
    const QString older = MakeOlder(u"work.qbk"_qs, u"right"_qs);
    m_window->show();
    // Case one: four wrong answers, then the right one at the fifth prompt, which upgrades. Case
    // two: five wrong answers; a sixth prompt still comes, but its right answer no longer upgrades
    // and the tip says there were too many attempts.
    for (int i = 0; i < c.wrongAnswers; ++i)
        m_prompts.passwords.enqueue(QStringLiteral("wrong %1").arg(i));
    if (c.rightAnswerLast)
        m_prompts.passwords.enqueue(u"right"_qs);
    UpgradeFromMenu(older);

    EXPECT_EQ(m_prompts.passwordPrompts, c.prompts);
    EXPECT_EQ(m_prompts.unexpected, 0);
    for (bool visible : m_prompts.windowVisibleAtPassword)
        EXPECT_TRUE(visible) << "the window stays visible during the upgrade's prompts";
    EXPECT_EQ(m_window->LoginAttempts, 0);
    if (c.upgraded) {
        EXPECT_EQ(m_prompts.tips, QStringList{Succeeded(PathOf(u"work(3.0).qbk"_qs))});
        EXPECT_EQ(m_window->NotebookPath(), PathOf(u"work(3.0).qbk"_qs));
    } else {
        EXPECT_EQ(m_prompts.tips, QStringList{u"尝试次数过多！"_qs});
        EXPECT_EQ(m_window->NotebookPath(), first);
        EXPECT_EQ(Entries(), (QStringList{u"first.qbk"_qs, u"work.qbk"_qs})) << "nothing converted";
    }

    // The count does not outlive the upgrade: an opening afterwards has its five prompts.
    const QString locked = MakeNotebook(u"locked.qbk"_qs, u"pw"_qs, {});
    for (int i = 0; i < 5; ++i)
        m_prompts.passwords.enqueue(u"no"_qs);
    // If the upgrade's count carried over, this opening would stop before its five prompts and the
    // total would fall short of c.prompts + 5.
    Open(locked);
    EXPECT_EQ(m_prompts.passwordPrompts, c.prompts + 5);
}

INSTANTIATE_TEST_SUITE_P(Cases, UpgradePrompts,
                         ::testing::Values(PromptCase{"RightAtTheFifthPrompt", 4, true, true, 5},
                                           PromptCase{"FiveWrongThenOkAtTheSixth", 5, true, false, 6}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(UpgradeWindowTest, CancelAtThePromptDoesNothing)
{
    const QString first = OpenFirst();
    const QString older = MakeOlder(u"work.qbk"_qs, u"pw"_qs);
    // std::nullopt stands for Cancel; unlike a wrong answer it ends the upgrade after one prompt,
    // with no tip.
    m_prompts.passwords.enqueue(std::nullopt);
    UpgradeFromMenu(older);
    EXPECT_EQ(m_prompts.passwordPrompts, 1);
    EXPECT_TRUE(m_prompts.tips.isEmpty());
    EXPECT_EQ(m_window->NotebookPath(), first);
    EXPECT_EQ(m_window->LoginAttempts, 0);
}

TEST_F(UpgradeWindowTest, ADamagedBlobFailsWithoutANewFileAndKeepsTheOpenNotebook)
{
    const QString first = OpenFirst();
    const QString path = PathOf(u"work.qbk"_qs);
    {
        OlderNotebook older(path, QString());
        older.SetTree({{0, u"页"_qs}});
        older.AddPage(u"页"_qs, "{\\rtf1 fine}");
        QByteArray stored = older.Encoded(QByteArray(5000, 'x') + "end");
        // The encoded 5003-byte payload is cut to half its stored size, so the page 页 reads back
        // but the attachment cut.txt cannot.
        stored.truncate(stored.size() / 2);
        older.AddFileStored(u"页"_qs, u"cut.txt"_qs, stored);
    }
    UpgradeFromMenu(path);
    ASSERT_EQ(m_prompts.tips.size(), 1);
    EXPECT_TRUE(m_prompts.tips.first().startsWith(kFailed)) << m_prompts.tips.first().toStdString();
    EXPECT_TRUE(m_prompts.tips.first().contains(u"cut.txt"_qs)) << "and says what could not be read";
    // No work(3.0).qbk appears, so the failure leaves no partial output behind.
    EXPECT_EQ(Entries(), (QStringList{u"first.qbk"_qs, u"work.qbk"_qs})) << "no new file, nothing half-written";
    EXPECT_EQ(m_window->NotebookPath(), first);
    EXPECT_EQ(TreeShape(), QStringList{u"Kept"_qs});
}

TEST_F(UpgradeWindowTest, FilesThatAreNoOlderNotebookSaySo)
{
    const QString first = OpenFirst();
    // A notebook of the current layout has nothing to upgrade.
    const QString current = MakeNotebook(u"current.qbk"_qs, QString(), {{0, u"A"_qs}});
    // A current-layout notebook is recognised without a password and answered with a tip, not an
    // error.
    UpgradeFromMenu(current);
    ASSERT_EQ(m_prompts.tips.size(), 1);
    EXPECT_TRUE(m_prompts.tips.first().contains(u"不需要升级"_qs));
    EXPECT_EQ(m_prompts.passwordPrompts, 0);

    // A file of another kind is no password's fault.
    QFile junk(PathOf(u"junk.qbk"_qs));
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    junk.write("this is not a notebook");
    junk.close();
    // A file that is no notebook gives one error naming it, and no password prompt.
    UpgradeFromMenu(junk.fileName());
    EXPECT_EQ(m_prompts.passwordPrompts, 0);
    ASSERT_EQ(m_prompts.errors.size(), 1);
    EXPECT_TRUE(m_prompts.errors.first().contains(u"junk.qbk"_qs));

    // A name that is no file, and Cancel at the file dialog, do nothing.
    UpgradeFromMenu(PathOf(u"missing.qbk"_qs));
    m_prompts.openNames.enqueue({});
    Trigger("Menu_Updata");
    EXPECT_EQ(m_prompts.tips.size(), 1);
    EXPECT_EQ(m_prompts.errors.size(), 1);
    EXPECT_EQ(m_window->NotebookPath(), first);
    EXPECT_EQ(Entries(), (QStringList{u"current.qbk"_qs, u"first.qbk"_qs, u"junk.qbk"_qs}));
}

} // namespace
