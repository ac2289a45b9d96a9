/*
 * Drives the main window through creating, opening, compacting, saving under a new name and
 * closing notebooks, and checks each outcome through the window's accessors, the tree widget and
 * the files on disk. Each test queues its dialog answers in m_prompts, triggers a menu action by
 * object name, then reads back from the same object what was asked, shown or reported.
 * MakeNotebook and PathOf build the files, and a separate Notebook, DataSet or TryConnect reads
 * them directly to confirm what reached storage. The FileAssociation test stands outside the
 * window fixture and checks RegisterFileType's return count and the files it writes.
 */
#include "WindowFixture.h"

#include "ui/app/FileAssociation.h"
#include "ui/widgets/RichEditor.h"

#include "storage/Compaction.h"
#include "storage/FuncUnit.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <csignal>
#include <sys/resource.h>

using namespace qbk;

namespace {
// The tip expected once the password attempts run out; the five-wrong-passwords test compares the
// whole tips list against it.
const QString kTooMany = QStringLiteral("尝试次数过多！");
}

// Menu_New takes its path from the queued save name. The new notebook has an empty password, so
// TryConnect with DbPassword of an empty string must succeed, the tree is empty and the actions
// that need an open file become enabled.
TEST_F(WindowTest, NewCreatesAnEmptyNotebookAndOpensIt)
{
    const QString path = PathOf(u"new.qbk"_qs);
    m_prompts.saveNames.enqueue(path);
    Trigger("Menu_New");
    EXPECT_EQ(m_window->NotebookPath(), path);
    EXPECT_TRUE(m_window->NotebookPassword().isEmpty());
    EXPECT_TRUE(TryConnect(path, DbPassword(QString())));
    EXPECT_EQ(Tree()->topLevelItemCount(), 0);
    EXPECT_TRUE(Action("Menu_SaveAs")->isEnabled());
    EXPECT_TRUE(Action("Menu_Comp")->isEnabled());
    EXPECT_TRUE(Action("Menu_SetPass")->isEnabled());
    // The first dialog request is checked as one exact string, its fields joined by '|'.
    EXPECT_EQ(m_prompts.dialogTitles.first(), u"保存墨笺录数据文件|*.qbk files|*.qbk|.qbk|"_qs);

    // New with the name of an existing notebook opens it instead of replacing it.
    const QString existing = MakeNotebook(u"existing.qbk"_qs, QString(), {{0, u"Kept"_qs}});
    m_prompts.saveNames.enqueue(existing);
    Trigger("Menu_New");
    EXPECT_EQ(TreeShape(), QStringList{u"Kept"_qs});
}

TEST_F(WindowTest, OpenAppendsTheExtensionOnlyWhenMissing)
{
    struct Case {
        QString chosen;
        QString opened;
    };
    // Each case pairs the name chosen in the dialog with the path actually opened: .qbk is added
    // only when the name does not already end in it, compared without regard to case, so notes.txt
    // becomes notes.txt.qbk while CAPS.QBK is kept as it is.
    const Case cases[] = {
        {PathOf(u"plain"_qs), PathOf(u"plain.qbk"_qs)},
        {PathOf(u"notes.txt"_qs), PathOf(u"notes.txt.qbk"_qs)},
        {PathOf(u"CAPS.QBK"_qs), PathOf(u"CAPS.QBK"_qs)},
    };
    for (const Case& c : cases) {
        Open(c.chosen);
        EXPECT_EQ(m_window->NotebookPath(), c.opened);
        // Opening a name that does not exist yet leaves a file at the opened path.
        EXPECT_TRUE(QFileInfo(c.opened).isFile());
    }
    // The bare name that was typed is never created; only the path with the extension is.
    EXPECT_FALSE(QFile::exists(PathOf(u"plain"_qs)));
}

TEST_F(WindowTest, CaptionsNameTheFile)
{
    // An unprotected notebook opens without a prompt, so no password is queued.
    const QString path = MakeNotebook(u"work.qbk"_qs, QString(), {});
    Open(path);
    // Both the window title and the application display name start with the file name alone, not
    // the full path.
    EXPECT_EQ(m_window->windowTitle(), u"work.qbk - 岚石墨笺录"_qs);
    EXPECT_EQ(QApplication::applicationDisplayName(), u"work.qbk - 岚石墨笺录"_qs);
}

TEST_F(WindowTest, PasswordPromptOpensWithTheTypedPassword)
{
    const QString path = MakeNotebook(u"secret.qbk"_qs, u"密码"_qs, {{0, u"Page"_qs}});
    m_window->show();
    // Two answers are queued in order: the first prompt gets a wrong password, which leads to a
    // second prompt that gets the right one.
    m_prompts.passwords.enqueue(u"wrong"_qs);
    m_prompts.passwords.enqueue(u"密码"_qs);
    Open(path);
    // The first prompt comes at once (the empty password does not open it); the second after
    // the wrong answer.
    EXPECT_EQ(m_prompts.passwordPrompts, 2);
    EXPECT_EQ(m_window->NotebookPath(), path);
    EXPECT_EQ(m_window->NotebookPassword(), u"密码"_qs);
    EXPECT_EQ(TreeShape(), QStringList{u"Page"_qs});
    // windowVisibleAtPassword records the window's visibility at each prompt; afterwards the
    // window must be visible and opaque again and LoginAttempts back at 0.
    for (bool visible : m_prompts.windowVisibleAtPassword)
        EXPECT_FALSE(visible) << "the window is hidden while the prompt is up";
    EXPECT_TRUE(m_window->isVisible());
    EXPECT_GT(m_window->windowOpacity(), 0.9);
    EXPECT_EQ(m_window->LoginAttempts, 0);
}

TEST_F(WindowTest, FiveWrongPasswordsKeepThePreviousNotebook)
{
    const QString first = MakeNotebook(u"first.qbk"_qs, QString(), {{0, u"First"_qs}});
    const QString locked = MakeNotebook(u"locked.qbk"_qs, u"right"_qs, {});
    m_window->show();
    Open(first);
    // Five wrong answers, one per allowed attempt, each distinct.
    for (int i = 0; i < 5; ++i)
        m_prompts.passwords.enqueue(QStringLiteral("wrong%1").arg(i));
    Open(locked);
    // Exactly five prompts, one kTooMany tip, and m_prompts.unexpected staying 0; the first
    // notebook stays open and shown, and the attempt count is reset.
    EXPECT_EQ(m_prompts.passwordPrompts, 5);
    EXPECT_EQ(m_prompts.tips, QStringList{kTooMany});
    EXPECT_EQ(m_prompts.unexpected, 0);
    EXPECT_EQ(m_window->NotebookPath(), first);
    EXPECT_EQ(TreeShape(), QStringList{u"First"_qs});
    EXPECT_TRUE(m_window->isVisible());
    EXPECT_EQ(m_window->LoginAttempts, 0);

    // The count starts again at the next opening.
    m_prompts.passwords.enqueue(u"right"_qs);
    // One right answer is enough now, showing the count did not carry over from the five failures.
    Open(locked);
    EXPECT_EQ(m_window->NotebookPath(), locked);
}

TEST_F(WindowTest, CancelAtTheFirstPromptChangesNothing)
{
    const QString first = MakeNotebook(u"first.qbk"_qs, QString(), {{0, u"First"_qs}});
    const QString locked = MakeNotebook(u"locked.qbk"_qs, u"pw"_qs, {});
    m_window->show();
    Open(first);
    // A nullopt answer cancels the prompt.
    m_prompts.passwords.enqueue(std::nullopt);
    Open(locked);
    // Cancelling at once gives one prompt, no tip, and leaves the previous notebook open and the
    // window visible.
    EXPECT_EQ(m_prompts.passwordPrompts, 1);
    EXPECT_TRUE(m_prompts.tips.isEmpty());
    EXPECT_EQ(m_window->NotebookPath(), first);
    EXPECT_TRUE(m_window->isVisible());
}

TEST_F(WindowTest, FilesThatAreNotNotebooksAreToldApartFromAWrongPassword)
{
    const QString first = MakeNotebook(u"first.qbk"_qs, QString(), {{0, u"First"_qs}});
    Open(first);
    QFile junk(PathOf(u"junk.qbk"_qs));
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    // Plain bytes with a .qbk name, so the file is found but holds no notebook.
    junk.write("this is not a notebook");
    junk.close();
    Open(junk.fileName());
    // Such a file must be reported as not a notebook rather than as locked: no password prompt,
    // one error naming the file and not mentioning a password.
    EXPECT_EQ(m_prompts.passwordPrompts, 0) << "no password opens a file that is not a notebook";
    ASSERT_EQ(m_prompts.errors.size(), 1);
    EXPECT_TRUE(m_prompts.errors.first().contains(u"junk.qbk"_qs));
    EXPECT_FALSE(m_prompts.errors.first().contains(u"密码"_qs));
    EXPECT_EQ(m_window->NotebookPath(), first) << "the notebook that was open stays open";
    QFile back(junk.fileName());
    ASSERT_TRUE(back.open(QIODevice::ReadOnly));
    // The failed opening writes nothing to the file; its bytes are read back unchanged.
    EXPECT_EQ(back.readAll(), QByteArray("this is not a notebook"));
}

TEST_F(WindowTest, OldFormatNotebookIsRecognised)
{
    const QString path = PathOf(u"old.qbk"_qs);
    // A notebook made with LegacyDbPassword, i.e. in the older format.
    Connection::CreateFile(path, LegacyDbPassword(QString()));
    const QString first = MakeNotebook(u"first.qbk"_qs, QString(), {});
    Open(first);
    // The upgrade question is answered No.
    m_prompts.questions.enqueue(false);
    Open(path);
    // The old format is detected before any password prompt, the upgrade question is asked once,
    // and refusing it keeps the previous notebook.
    EXPECT_EQ(m_prompts.questionsAsked, QStringList{u"墨笺录提示|你的数据需要升级，现在升级吗？"_qs});
    EXPECT_EQ(m_window->NotebookPath(), first);
    EXPECT_EQ(m_prompts.passwordPrompts, 0);
}

TEST_F(WindowTest, ADamagedTreeIsShownAsFarAsItWasReadAndNeverStoredOver)
{
    const QString path = MakeNotebook(u"damaged.qbk"_qs, u"pw"_qs, {{0, u"Good"_qs}, {1, u"Child"_qs}, {0, u"Later"_qs}},
                                      {{u"Good"_qs, QByteArray("good text")}});
    {
        // Rewrites the stored tree text in the LOAD blob of QBK3DATA: its third line jumps from
        // one tab to three, two levels deeper than the line before it, and it is encoded with the
        // notebook's password like the stored blobs.
        Notebook book;
        book.Open(path, u"pw"_qs);
        QByteArray text("Good\r\n\tChild\r\n\t\t\tBad\r\nLater\r\n");
        BlobEncode(text, u"pw"_qs);
        DataSet header(book.connection());
        header.OpenTable(u"QBK3DATA"_qs);
        header.Edit();
        header.SetBlob(u"LOAD"_qs, text);
        header.Post();
    }
    // The file's bytes before the opening, compared after close to show the damaged notebook was
    // never written to.
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray before = file.readAll();
    file.close();

    m_window->show();
    m_prompts.passwords.enqueue(u"pw"_qs);
    Open(path);
    ASSERT_EQ(m_prompts.errors.size(), 1);
    // One error naming the bad line.
    EXPECT_TRUE(m_prompts.errors.first().contains(u"Bad"_qs));
    // Only the lines before the bad one are shown; Later, after it, is not.
    EXPECT_EQ(TreeShape(), (QStringList{u"Good"_qs, u".Child"_qs}));
    EXPECT_EQ(m_window->NotebookPath(), path) << "the pages that were read can be read";
    // The title marks the notebook as read-only (只读).
    EXPECT_TRUE(m_window->windowTitle().contains(u"只读"_qs));
    EXPECT_TRUE(m_window->isVisible()) << "a failed opening after a prompt gives the window back";
    EXPECT_GT(m_window->windowOpacity(), 0.9);

    // Reading works; every change is refused with the reason, and nothing reaches the file.
    Tree()->setCurrentItem(Node(u"Good"_qs));
    // Reading a page still works and the editor refuses typing.
    EXPECT_EQ(Editor()->toPlainText(), u"good text"_qs);
    EXPECT_TRUE(Editor()->isReadOnly());
    QString name = u"Renamed"_qs;
    // A rename, a confirmed delete and a new page are each tried; each must leave the tree as it
    // was.
    m_window->Guarded([&] { m_window->TreeViewEdited(Node(u"Good"_qs), name); });
    m_prompts.questions.enqueue(true);
    Trigger("TreeMenu_Delele");
    Trigger("TreeMenu_Parent");
    EXPECT_EQ(TreeShape(), (QStringList{u"Good"_qs, u".Child"_qs}));
    // The first error is the damage report; each later one is a refusal whose text contains 只能查看.
    EXPECT_GE(m_prompts.errors.size(), 3);
    for (const QString& error : m_prompts.errors.mid(1))
        EXPECT_TRUE(error.contains(u"只能查看"_qs)) << error.toStdString();
    // Closing must not store the tree or the page either.
    m_window->close();
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), before);
}

// A separate suite name for the start-up tests; it adds nothing to WindowTest.
class StartUpTest : public WindowTest {};

TEST_F(StartUpTest, CommandLineNotebookOpensWhateverTheExtensionCase)
{
    const QString path = MakeNotebook(u"A.QBK"_qs, QString(), {{0, u"From the command line"_qs}});
    QDir().mkpath(PathOf(u"bin"_qs));
    MakeNotebook(u"bin/qbkhelp.qbk"_qs, QString(), {{0, u"Help"_qs}});
    // A path ending in upper-case .QBK is opened as given, even though a help notebook also exists
    // under bin.
    m_window->FormCreate({path});
    EXPECT_EQ(m_window->NotebookPath(), path);
    EXPECT_EQ(Tree()->currentItem(), nullptr) << "an ordinary notebook opens with no page selected";
}

TEST_F(StartUpTest, OtherArgumentsFallBackToTheHelpNotebookExpanded)
{
    QDir().mkpath(PathOf(u"bin"_qs));
    const QString help = MakeNotebook(u"bin/qbkhelp.qbk"_qs, QString(),
                                      {{0, u"Help"_qs}, {1, u"Child"_qs}, {2, u"Grandchild"_qs}, {0, u"Second"_qs}},
                                      {{u"Help"_qs, QByteArray("{\\rtf1\\ansi Welcome}")}});
    // An argument that names no notebook falls back to bin/qbkhelp.qbk.
    m_window->FormCreate({PathOf(u"notes.txt"_qs)});
    EXPECT_EQ(m_window->NotebookPath(), help);
    // The help notebook's first page is selected, made current and shown, and the pages down to
    // Grandchild's parent are expanded.
    EXPECT_EQ(Tree()->currentItem(), Node(u"Help"_qs));
    EXPECT_EQ(m_window->CurrentPageName, u"Help"_qs);
    EXPECT_TRUE(Node(u"Help"_qs)->isExpanded());
    EXPECT_TRUE(Node(u"Child"_qs)->isExpanded());
    // The stored RTF is shown as its plain text.
    EXPECT_EQ(Editor()->toPlainText(), u"Welcome"_qs);
    // The argument's path is never created.
    EXPECT_FALSE(QFile::exists(PathOf(u"notes.txt"_qs)));
}

TEST_F(StartUpTest, WithoutHelpNotebookTheBuiltInDocumentShows)
{
    // With no arguments and no help notebook, the built-in document is shown, left unmodified,
    // with no notebook path, no errors and the file actions disabled.
    m_window->FormCreate({});
    EXPECT_TRUE(m_window->NotebookPath().isEmpty());
    EXPECT_TRUE(Editor()->toPlainText().contains(u"岚石墨笺录"_qs));
    EXPECT_FALSE(Editor()->document()->isModified());
    EXPECT_FALSE(Action("Menu_SaveAs")->isEnabled());
    EXPECT_FALSE(Action("Menu_Comp")->isEnabled());
    EXPECT_FALSE(Action("Menu_SetPass")->isEnabled());
    EXPECT_TRUE(m_prompts.errors.isEmpty());
}

class CompactionTest : public WindowTest {};

TEST_F(CompactionTest, KeepsContentAndPassword)
{
    const QByteArray document("{\\rtf1\\ansi kept text}");
    // B's document is RTF, so the check after compaction compares raw stored bytes, not decoded
    // text.
    const QString path = MakeNotebook(u"c.qbk"_qs, u"pw"_qs, {{0, u"A"_qs}, {1, u"B"_qs}}, {{u"B"_qs, document}});
    m_prompts.passwords.enqueue(u"pw"_qs);
    Open(path);
    Tree()->setCurrentItem(Node(u"B"_qs));
    // Compaction with B current must keep path, password and tree, leave no page current, show no
    // tip and keep B's bytes.
    Trigger("Menu_Comp");
    EXPECT_TRUE(m_prompts.tips.isEmpty());
    EXPECT_EQ(m_window->NotebookPath(), path);
    EXPECT_EQ(m_window->NotebookPassword(), u"pw"_qs);
    EXPECT_EQ(TreeShape(), (QStringList{u"A"_qs, u".B"_qs}));
    EXPECT_EQ(Tree()->currentItem(), nullptr);
    EXPECT_TRUE(TryConnect(path, DbPassword(u"pw"_qs)));
    Notebook book;
    book.Open(path, u"pw"_qs);
    EXPECT_EQ(book.LoadPageDocument(u"B"_qs), document);
    // No file containing ~tmp may be left in the folder.
    EXPECT_EQ(QDir(PathOf(QString())).entryList(QDir::Files).filter(u"~tmp"_qs), QStringList{});
}

TEST_F(CompactionTest, FailureLeavesTheNotebookIntactAndOpen)
{
    // 400000 random bytes, written as 100000 quint32 values by fillRange with the fixed seed 1, so
    // the page cannot compress and a copy of the notebook cannot fit under the 64 KiB limit below.
    QByteArray big(400000, Qt::Uninitialized);
    QRandomGenerator(1).fillRange(reinterpret_cast<quint32*>(big.data()), big.size() / 4);
    const QString path = MakeNotebook(u"f.qbk"_qs, u"pw"_qs, {{0, u"A"_qs}}, {{u"A"_qs, big}});
    m_prompts.passwords.enqueue(u"pw"_qs);
    Open(path);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray before = file.readAll();
    file.close();
    {
        // Room for the journal of the tree's flush, not for a copy of the notebook.
        FileSizeLimit limit(64 * 1024);
        Trigger("Menu_Comp");
    }
    // One tip reports the failure; the same notebook is opened again with its size, tree and page
    // bytes as before, and no ~tmp file is left.
    EXPECT_EQ(m_prompts.tips, QStringList{u"压缩失败，请重试！"_qs});
    EXPECT_EQ(m_window->NotebookPath(), path) << "the notebook is opened again";
    EXPECT_EQ(TreeShape(), QStringList{u"A"_qs});
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll().size(), before.size());
    EXPECT_EQ(QDir(PathOf(QString())).entryList(QDir::Files).filter(u"~tmp"_qs), QStringList{});
    Notebook book;
    book.Open(path, u"pw"_qs);
    EXPECT_EQ(book.LoadPageDocument(u"A"_qs), big);
}

TEST_F(CompactionTest, AMissingFileIsReportedAndNothingIsMadeInItsPlace)
{
    const QString path = MakeNotebook(u"gone.qbk"_qs, u"pw"_qs, {{0, u"A"_qs}});
    m_prompts.passwords.enqueue(u"pw"_qs);
    Open(path);
    // The open notebook's file is removed behind the window's back.
    ASSERT_TRUE(QFile::remove(path));
    Trigger("Menu_Comp");
    // Compaction reports one error naming the path, shows no tip, and creates neither the file nor
    // any other file in the folder.
    ASSERT_EQ(m_prompts.errors.size(), 1);
    EXPECT_TRUE(m_prompts.errors[0].contains(path)) << m_prompts.errors[0].toStdString();
    EXPECT_TRUE(m_prompts.tips.isEmpty());
    EXPECT_FALSE(QFileInfo::exists(path));
    EXPECT_EQ(QDir(PathOf(QString())).entryList(QDir::Files), QStringList{});
    // Still shown, so that its pages can be saved elsewhere.
    EXPECT_EQ(m_window->NotebookPath(), path);
    EXPECT_EQ(TreeShape(), QStringList{u"A"_qs});
}

TEST_F(WindowTest, SaveAsOntoItselfChangesNothingAndElsewhereOpensTheCopy)
{
    const QString path = MakeNotebook(u"orig.qbk"_qs, u"pw"_qs, {{0, u"Page"_qs}});
    m_prompts.passwords.enqueue(u"pw"_qs);
    Open(path);
    // Saving under the notebook's own path leaves it open and still readable with the same
    // password.
    m_prompts.saveNames.enqueue(path);
    Trigger("Menu_SaveAs");
    EXPECT_EQ(m_window->NotebookPath(), path);
    EXPECT_TRUE(TryConnect(path, DbPassword(u"pw"_qs)));

    const QString copy = PathOf(u"copy.qbk"_qs);
    // A plain file already occupies the target name.
    QFile occupied(copy);
    ASSERT_TRUE(occupied.open(QIODevice::WriteOnly));
    occupied.write("replaced");
    occupied.close();
    m_prompts.saveNames.enqueue(copy);
    Trigger("Menu_SaveAs");
    // The occupied target is replaced without an error, opened with the same password, and no new
    // password prompt arises beyond the one from the first opening.
    EXPECT_EQ(m_prompts.errors, QStringList{});
    EXPECT_EQ(m_window->NotebookPath(), copy);
    EXPECT_EQ(m_window->NotebookPassword(), u"pw"_qs);
    EXPECT_EQ(TreeShape(), QStringList{u"Page"_qs});
    EXPECT_EQ(m_prompts.passwordPrompts, 1);
}

TEST(FileAssociation, WritesOnlyWhatDiffers)
{
    // QTemporaryDir removes the folder and its content when it goes out of scope.
    QTemporaryDir dir;
    const QString home = dir.filePath(u"share"_qs);
    // A first registration returns 4 and an identical second one 0, so the return counts what was
    // written and unchanged files are not rewritten.
    EXPECT_EQ(RegisterFileType(home, u"/opt/q b/quillbrook"_qs, u"qbk"_qs, u"岚石墨笺录数据文件"_qs), 4);
    EXPECT_EQ(RegisterFileType(home, u"/opt/q b/quillbrook"_qs, u"qbk"_qs, u"岚石墨笺录数据文件"_qs), 0);
    QFile entry(home + u"/applications/quillbrook.desktop"_qs);
    ASSERT_TRUE(entry.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(entry.readAll());
    // The Exec line quotes the program path, which contains a space, and passes the file as %f.
    EXPECT_TRUE(text.contains(u"Exec=\"/opt/q b/quillbrook\" %f"_qs)) << text.toStdString();
    EXPECT_TRUE(text.contains(u"MimeType=application/x-qbk-notebook;"_qs));
    QFile package(home + u"/mime/packages/application-x-qbk-notebook.xml"_qs);
    ASSERT_TRUE(package.open(QIODevice::ReadOnly));
    EXPECT_TRUE(package.readAll().contains("<glob pattern=\"*.qbk\"/>"));
    // A moved program is registered anew.
    EXPECT_EQ(RegisterFileType(home, u"/elsewhere/quillbrook"_qs, u"qbk"_qs, u"岚石墨笺录数据文件"_qs), 1);
}

TEST_F(WindowTest, ClosingRegistersTheFileTypeAndReportsARefusal)
{
    // Closing the fixture window writes the association under the fixture's data home without any
    // message.
    m_window->close();
    EXPECT_TRUE(QFile::exists(PathOf(u"share/applications/quillbrook.desktop"_qs)));
    EXPECT_TRUE(m_prompts.messages.isEmpty());

    // A data folder that cannot be created: a file stands where it should be.
    QFile blocker(PathOf(u"blocked"_qs));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    qbk::WindowOptions options;
    options.programPath = PathOf(u"bin/quillbrook"_qs);
    options.helpNotebookPath = PathOf(u"bin/qbkhelp.qbk"_qs);
    options.tempFolder = PathOf(u"~TEST2"_qs);
    options.dataHome = PathOf(u"blocked/share"_qs);
    // The second window shares m_prompts, so its messages land in the same list as the first
    // one's.
    qbk::TFormQuillbrook second(m_prompts, options);
    second.close();
    // Closing it reports the refusal once, as a title and text joined by '|'.
    EXPECT_EQ(m_prompts.messages, QStringList{u"提示|创建qbk文件关联被阻止"_qs});
}

TEST_F(WindowTest, ClosingStoresTheShownPageAndRemovesTheTemporaryFolder)
{
    const QString path = MakeNotebook(u"close.qbk"_qs, QString(), {{0, u"P"_qs}});
    Open(path);
    // TempFolderPath.Ensure creates the folder the test then puts a file in; close must remove the
    // folder together with its content.
    m_window->TempFolderPath.Ensure();
    QFile inside(PathOf(u"~TEST/copy.txt"_qs));
    ASSERT_TRUE(inside.open(QIODevice::WriteOnly));
    inside.close();
    Tree()->setCurrentItem(Node(u"P"_qs));
    Editor()->insertPlainText(u"typed before closing"_qs);
    // Closing stores the text typed into the shown page, as the later read of P shows.
    m_window->close();
    EXPECT_FALSE(QFileInfo::exists(PathOf(u"~TEST"_qs)));
    Notebook book;
    book.Open(path, QString());
    EXPECT_TRUE(book.LoadPageDocument(u"P"_qs).contains("typed before closing"));
}

TEST_F(WindowTest, LinksOpenTheConfiguredAddresses)
{
    // A default-constructed Links supplies the expected addresses.
    qbk::Links links;
    for (int tag : {1, 2, 3, 4, 5})
        m_window->Menu_LinkClick(tag);
    m_window->Soft_CheckUpClick();
    // Every address opened goes to m_prompts.urls; the list must equal these five fields, in this
    // order.
    EXPECT_EQ(m_prompts.urls, (QStringList{links.homePage, links.forum, links.otherTool, links.moreSoftware, links.tutorials}));
}
