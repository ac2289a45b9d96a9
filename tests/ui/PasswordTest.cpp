// The password setting dialog and the change it makes, driven through the real window.
#include "WindowFixture.h"

#include "notebook/Attachments.h"
#include "notebook/Opening.h"
#include "storage/DESUnit.h"
#include "storage/FuncUnit.h"

#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

using namespace qbk;

namespace {

// What the dialog showed while a script ran.
struct Seen {
    bool oldEnabled = false;
    QString passInfo;        // after the last Save
    bool stayedOpen = false; // after the last Save
    QSize size;
};

// Finds one of the dialog's line edits by object name; if none has that name, the test fails with
// the name in the message.
QLineEdit* Field(QDialog& dialog, const char* name)
{
    auto* field = dialog.findChild<QLineEdit*>(QString::fromLatin1(name));
    EXPECT_NE(field, nullptr) << name;
    return field;
}

// Fills in the three fields (a disabled one is left alone) and clicks Save.
std::function<void(QDialog&)> TypeAndSave(const QString& old, const QString& new1, const QString& new2, Seen* seen = nullptr)
{
    // The lambda copies its arguments so the script can run after this call returns; only the Seen
    // pointer is shared, so that Seen must outlive the script. Size and enabled state are taken
    // before typing; the label and visibility are taken after the click.
    return [=](QDialog& dialog) {
        QLineEdit* oldField = Field(dialog, "Password_Old");
        if (seen) {
            seen->oldEnabled = oldField->isEnabled();
            seen->size = dialog.size();
        }
        // A disabled old field is skipped, so a script with an old password still fits a notebook
        // that has none.
        if (oldField->isEnabled())
            oldField->setText(old);
        Field(dialog, "Password_New1")->setText(new1);
        Field(dialog, "Password_New2")->setText(new2);
        // click() emits the button's signal at once, so the label text and visibility read next
        // already show what Save did.
        dialog.findChild<QPushButton*>(u"bsSkinButton3"_qs)->click();
        if (seen) {
            seen->passInfo = dialog.findChild<QLabel*>(u"PassInfo"_qs)->text();
            seen->stayedOpen = dialog.isVisible();
        }
    };
}

class PasswordSettingTest : public WindowTest {
protected:
    // A notebook with two pages, a document and a picture attachment, opened in the window.
    QString OpenNotebookWithContent(const QString& password)
    {
        // Two tree entries, 首页 at level 0 and 照片 at level 1, and only 首页 is given a document.
        const QString path = MakeNotebook(u"book.qbk"_qs, password, {{0, u"首页"_qs}, {1, u"照片"_qs}},
                                          {{u"首页"_qs, QByteArray("{\\rtf1\\ansi home text}")}});
        {
            // The block scope closes this Notebook before the window opens the same file below.
            Notebook book;
            book.Open(path, password);
            QImage image(120, 60, QImage::Format_RGB32);
            image.fill(Qt::red);
            const QString picture = PathOf(u"photo.png"_qs);
            image.save(picture);
            AddAttachment(book, u"照片"_qs, picture);
        }
        // Opening asks for the password through AskPassword, which answers from this queue. With
        // no password nothing is queued, because no prompt is expected.
        if (!password.isEmpty())
            m_prompts.passwords.enqueue(password);
        Open(path);
        EXPECT_EQ(m_window->NotebookPath(), path);
        return path;
    }

    // What the notebook holds, read through the core under password: the tree, the first
    // page's document, and the attachment's name, information and thumbnail size.
    static QStringList Contents(const QString& path, const QString& password)
    {
        // Opened read-only, so taking a snapshot never changes the file it checks.
        OpenResult opened = OpenNotebook(path, password, Access::ReadOnly);
        if (opened.outcome != OpenResult::Outcome::Opened)
            return {u"does not open: "_qs + opened.message};
        Notebook& book = opened.notebook;
        TreeLines lines;
        book.LoadTree(lines);
        QStringList contents;
        // Each tree line is prefixed with one dot per level, so 照片 at level 1 reads ".照片".
        for (const TreeLine& line : lines)
            contents << QString(line.level, u'.') + line.name;
        contents << QString::fromUtf8(book.LoadPageDocument(u"首页"_qs));
        // Each attachment adds three entries. With the one attachment made above, the list has 2
        // tree lines, 1 document and 3 entries, 6 in all, as the assertion after it expects.
        for (qint64 id : AttachmentIds(book.connection(), u"照片"_qs)) {
            const AttachmentItem item = ReadAttachmentItem(book.connection(), password, id);
            contents << item.name << item.info
                     << QStringLiteral("thumbnail %1x%2").arg(item.thumbnail.width()).arg(item.thumbnail.height());
        }
        return contents;
    }
};

TEST_F(PasswordSettingTest, AFirstPasswordAChangeAndARemoval)
{
    const QString path = OpenNotebookWithContent(QString());
    const QStringList before = Contents(path, QString());
    ASSERT_EQ(before.size(), 6) << before.join(u'\n').toStdString();

    struct Step {
        const char* action;
        QString old, typed, expected;   // typed twice
    };
    const Step steps[] = {
        {"Tool_SetPass", QString(), u"第一个 pass"_qs, u"第一个 pass"_qs},
        {"Menu_SetPass", u"第一个 pass"_qs, u"Second"_qs, u"Second"_qs},
        {"Menu_SetPass", u"Second"_qs, QString(), QString()},
    };
    // Holds the password in force before each step. It starts empty, which is why the first step
    // expects a disabled old field.
    QString current;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.action + (u" to "_qs + step.expected).toStdString());
        // A page is selected before each step so that the later check can show the change clears
        // the selection.
        Tree()->setCurrentItem(Node(u"首页"_qs));
        Seen seen;
        m_prompts.dialogScripts.enqueue(TypeAndSave(step.old, step.typed, step.typed, &seen));
        Trigger(step.action);
        EXPECT_EQ(m_prompts.dialogsShown.last(), u"数据安全设置"_qs);
        EXPECT_EQ(seen.size, QSize(278, 187));
        // The old field is enabled exactly when the notebook had a password before the step.
        EXPECT_EQ(seen.oldEnabled, !current.isEmpty()) << "the old field is there only for a password";
        EXPECT_FALSE(seen.stayedOpen) << seen.passInfo.toStdString();
        EXPECT_TRUE(m_prompts.errors.isEmpty()) << m_prompts.errors.join(u'\n').toStdString();

        EXPECT_EQ(m_window->NotebookPath(), path);
        EXPECT_EQ(m_window->NotebookPassword(), step.expected);
        EXPECT_EQ(TreeShape(), (QStringList{u"首页"_qs, u".照片"_qs})) << "the tree is shown again";
        EXPECT_EQ(Tree()->currentItem(), nullptr) << "with no page selected";
        EXPECT_EQ(Contents(path, step.expected), before) << "every value reads back under the new password";
        // In the first step current is empty, so this checks that the empty password no longer
        // connects once a first one is set.
        EXPECT_FALSE(TryConnect(path, DbPassword(current))) << "the old password no longer opens it";
        current = step.expected;
    }

    // Without a password the notebook opens with no prompt.
    const int prompts = m_prompts.passwordPrompts;
    // After the last step removed the password, this opens with nothing queued. An unchanged
    // prompt count and no unexpected answers show no prompt was shown.
    Open(path);
    EXPECT_EQ(m_window->NotebookPath(), path);
    EXPECT_EQ(m_prompts.passwordPrompts, prompts);
    EXPECT_EQ(m_prompts.unexpected, 0);
}

struct Refusal {
    const char* name;
    QString old, new1, new2;
    // Expected label text after Save; empty means the dialog closed without a message.
    QString passInfo;
    // Lets gtest print a case by its name in failure messages.
    friend void PrintTo(const Refusal& refusal, std::ostream* out) { *out << refusal.name; }
};

class PasswordRefusals : public PasswordSettingTest, public ::testing::WithParamInterface<Refusal> {};

TEST_P(PasswordRefusals, ShowInTheDialogAndChangeNothing)
{
    const Refusal& refusal = GetParam();
    const QString path = OpenNotebookWithContent(u"原来"_qs);
    const QStringList before = Contents(path, u"原来"_qs);

    Seen seen;
    m_prompts.dialogScripts.enqueue(TypeAndSave(refusal.old, refusal.new1, refusal.new2, &seen));
    Trigger("Menu_SetPass");

    EXPECT_EQ(seen.passInfo, refusal.passInfo);
    // The dialog stays open exactly when it shows a message.
    EXPECT_EQ(seen.stayedOpen, !refusal.passInfo.isEmpty());
    EXPECT_TRUE(m_prompts.errors.isEmpty());
    EXPECT_EQ(Contents(path, u"原来"_qs), before);
    EXPECT_EQ(m_window->NotebookPassword(), u"原来"_qs);
    // Neither typed new password opens the file, so nothing was re-encrypted.
    for (const QString& other : {refusal.new1, refusal.new2})
        EXPECT_FALSE(TryConnect(path, DbPassword(other)));
}

// The old password must match exactly ("原来 " with a trailing space is refused), and an empty old
// field is refused while the notebook has a password. Unequal new fields are refused even when one
// is empty. All three fields empty closes silently.
INSTANTIATE_TEST_SUITE_P(
    Cases, PasswordRefusals,
    ::testing::Values(Refusal{"AllEmptyCloses", QString(), QString(), QString(), QString()},
                      Refusal{"WrongOld", u"原"_qs, u"new"_qs, u"new"_qs, u"原密码不正确"_qs},
                      Refusal{"OldWithATrailingSpace", u"原来 "_qs, QString(), QString(), u"原密码不正确"_qs},
                      Refusal{"EmptyOld", QString(), u"new"_qs, u"new"_qs, u"原密码不正确"_qs},
                      Refusal{"Mismatch", u"原来"_qs, u"new"_qs, u"New"_qs, u"密码输入不一致"_qs},
                      Refusal{"OneNewFieldEmpty", u"原来"_qs, u"new"_qs, QString(), u"密码输入不一致"_qs}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(PasswordSettingTest, ARefusalCanBeCorrectedInTheSameDialog)
{
    const QString path = OpenNotebookWithContent(u"pw"_qs);
    QStringList infos;
    bool open = true;
    m_prompts.dialogScripts.enqueue([&](QDialog& dialog) {
        // First Save: the old field is wrong, so the old-password message shows and the dialog
        // stays open with its fields kept.
        TypeAndSave(u"wrong"_qs, u"a"_qs, u"b"_qs)(dialog);
        infos << dialog.findChild<QLabel*>(u"PassInfo"_qs)->text();
        // Second Save: the old field is now correct, but the new fields are a and b, so the
        // mismatch message shows.
        Field(dialog, "Password_Old")->setText(u"pw"_qs);
        dialog.findChild<QPushButton*>(u"bsSkinButton3"_qs)->click();
        infos << dialog.findChild<QLabel*>(u"PassInfo"_qs)->text();
        // Third Save: both new fields hold a, so the change is made and the dialog closes.
        Field(dialog, "Password_New2")->setText(u"a"_qs);
        dialog.findChild<QPushButton*>(u"bsSkinButton3"_qs)->click();
        open = dialog.isVisible();
    });
    Trigger("Menu_SetPass");
    EXPECT_EQ(infos, (QStringList{u"原密码不正确"_qs, u"密码输入不一致"_qs}));
    EXPECT_FALSE(open);
    EXPECT_EQ(m_window->NotebookPassword(), u"a"_qs);

    // The next showing starts empty.
    QStringList fields;
    // Reopening must show three empty fields and an empty label; QStringList(4) is four empty
    // strings.
    m_prompts.dialogScripts.enqueue([&](QDialog& dialog) {
        for (const char* name : {"Password_Old", "Password_New1", "Password_New2"})
            fields << Field(dialog, name)->text();
        fields << dialog.findChild<QLabel*>(u"PassInfo"_qs)->text();
        // The button the assertion below calls Cancel. The password stays a, as the connect check
        // confirms.
        dialog.findChild<QPushButton*>(u"bsSkinButton1"_qs)->click();
        open = dialog.isVisible();
    });
    Trigger("Tool_SetPass");
    EXPECT_EQ(fields, QStringList(4));
    EXPECT_FALSE(open) << "Cancel closes";
    EXPECT_TRUE(TryConnect(path, DbPassword(u"a"_qs)));
}

// Traced from the expected list: Return in old moves to New1; Backspace in empty New1 returns to
// Old; Enter also moves on; Backspace in New1 holding "xy" leaves "x" and focus; Return moves to
// New2; Backspace in empty New2 goes to New1. Finally Return in New2 saves with old pw and both
// new fields x, hiding the dialog ("0").
TEST_F(PasswordSettingTest, EnterMovesOnAndSavesBackspaceInAnEmptyFieldMovesBack)
{
    OpenNotebookWithContent(u"pw"_qs);
    QStringList focus;
    m_prompts.dialogScripts.enqueue([&](QDialog& dialog) {
        QLineEdit* old = Field(dialog, "Password_Old");
        QLineEdit* new1 = Field(dialog, "Password_New1");
        QLineEdit* new2 = Field(dialog, "Password_New2");
        auto where = [&] { focus << (dialog.focusWidget() ? dialog.focusWidget()->objectName() : u"none"_qs); };
        where();
        // keyClick sends keys straight to the named widget whatever has focus, so focus is read
        // from the dialog after each step.
        QTest::keyClicks(old, u"pw"_qs);
        QTest::keyClick(old, Qt::Key_Return);
        where();
        QTest::keyClick(new1, Qt::Key_Backspace);
        where();
        QTest::keyClick(old, Qt::Key_Enter);
        QTest::keyClicks(new1, u"xy"_qs);
        QTest::keyClick(new1, Qt::Key_Backspace);   // a field with text only loses a character
        where();
        QTest::keyClick(new1, Qt::Key_Return);
        where();
        QTest::keyClick(new2, Qt::Key_Backspace);
        where();
        QTest::keyClick(new1, Qt::Key_Return);
        QTest::keyClicks(new2, u"x"_qs);
        QTest::keyClick(new2, Qt::Key_Return);      // saves
        focus << new1->text() << QString::number(dialog.isVisible());
    });
    Trigger("Menu_SetPass");
    EXPECT_EQ(focus, (QStringList{u"Password_Old"_qs, u"Password_New1"_qs, u"Password_Old"_qs, u"Password_New1"_qs,
                                  u"Password_New2"_qs, u"Password_New1"_qs, u"x"_qs, u"0"_qs}));
    EXPECT_EQ(m_window->NotebookPassword(), u"x"_qs);
}

// The old field is disabled here, so focus starts in New1 and Backspace there has no earlier field
// to move to.
TEST_F(PasswordSettingTest, WithoutAPasswordBackspaceStaysInTheFirstNewField)
{
    OpenNotebookWithContent(QString());
    QStringList focus;
    m_prompts.dialogScripts.enqueue([&](QDialog& dialog) {
        QLineEdit* new1 = Field(dialog, "Password_New1");
        focus << dialog.focusWidget()->objectName();
        QTest::keyClick(new1, Qt::Key_Backspace);
        focus << dialog.focusWidget()->objectName();
    });
    Trigger("Menu_SetPass");
    EXPECT_EQ(focus, (QStringList{u"Password_New1"_qs, u"Password_New1"_qs}));
    EXPECT_EQ(m_prompts.unexpected, 0);
}

TEST_F(PasswordSettingTest, AChangeThatFailsLeavesTheNotebookOpenAsItWas)
{
    const QString path = OpenNotebookWithContent(u"old"_qs);
    // The attachment's stored bytes end early: it cannot be decoded for re-encoding.
    {
        Notebook book;
        book.Open(path, u"old"_qs);
        // Cuts every FDATA value to its first half (for example 100 bytes to 50), so decoding the
        // attachment during the change fails.
        book.connection().Execute(u"UPDATE FILEDATA SET FDATA = substr(FDATA, 1, length(FDATA) / 2)"_qs);
    }
    Tree()->setCurrentItem(Node(u"照片"_qs));
    // Taken after the damage, so the later comparison checks that the failed change left the file
    // as it was before the attempt.
    const QStringList before = Contents(path, u"old"_qs);

    Seen seen;
    m_prompts.dialogScripts.enqueue(TypeAndSave(u"old"_qs, u"new"_qs, u"new"_qs, &seen));
    Trigger("Menu_SetPass");

    // Exactly one error, and it names the attachment file.
    ASSERT_EQ(m_prompts.errors.size(), 1);
    EXPECT_TRUE(m_prompts.errors.first().contains(u"photo.png"_qs)) << m_prompts.errors.first().toStdString();
    EXPECT_TRUE(seen.stayedOpen) << "the dialog stays open to try again or cancel";
    EXPECT_EQ(Contents(path, u"old"_qs), before);
    EXPECT_EQ(m_window->NotebookPath(), path);
    EXPECT_EQ(m_window->NotebookPassword(), u"old"_qs);
    // Hidden files are listed too, so only book.qbk being left shows that any other book* file
    // made during the change was removed.
    EXPECT_EQ(QDir(m_dir.path()).entryList({u"book*"_qs}, QDir::Files | QDir::Hidden), QStringList{u"book.qbk"_qs})
        << "the copy is gone";
    EXPECT_FALSE(TryConnect(path, DbPassword(u"new"_qs)));
    // The notebook still works: a new page is stored.
    Trigger("TreeMenu_Parent");
    EXPECT_EQ(m_prompts.errors.size(), 1) << m_prompts.errors.join(u'\n').toStdString();
    EXPECT_EQ(m_window->TreeOrder().size(), 3);
    // Three tree lines, plus the first page's document, plus the attachment's three entries make
    // 7.
    EXPECT_EQ(Contents(path, u"old"_qs).size(), 3 + 1 + 3) << "the new page is in the file";
}

} // namespace
