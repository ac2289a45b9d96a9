// The program on the desktop: its icon, the file type it registers, where it finds its help.
#include "ScriptedPrompts.h"

#include "ui/app/FileAssociation.h"
#include "ui/widgets/Icons.h"
#include "ui/window/QuillbrookMain.h"
#include "ui/widgets/RichEditor.h"

#include "notebook/Notebook.h"
#include "notebook/NotebookFiles.h"

#include "HelpNotebook.h"

#include <QColor>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <optional>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

QByteArray ReadAll(const QString& path)
{
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
    return file.readAll();
}

} // namespace

TEST(ProgramIcon, IsTheNotebookDrawnAtEverySize)
{
    for (int size : {16, 48, 128, 256}) {
        const QImage image = qbk::ProgramIconImage(size);
        ASSERT_EQ(image.size(), QSize(size, size));
        // Transparent around the book, the blue cover opaque where the brush does not lie.
        EXPECT_EQ(qAlpha(image.pixel(0, 0)), 0) << size;
        const QColor cover = image.pixelColor(size * 90 / 128, size * 95 / 128);
        EXPECT_EQ(cover.alpha(), 255) << size;
        EXPECT_GT(cover.blue(), cover.red() + 30) << size;
    }
    EXPECT_FALSE(qbk::ProgramIcon().pixmap(32).isNull());
}

// What the window registers when it closes is what the package installs, for this program
// file: the same desktop entry, the same MIME type, the same icon.
TEST(FileAssociation, AgreesWithThePackage)
{
    QTemporaryDir dir;
    const QString home = dir.filePath(u"share"_qs);
    ASSERT_GT(qbk::RegisterFileType(home, u"/usr/bin/quillbrook"_qs, u"qbk"_qs, u"岚石墨笺录数据文件"_qs), 0);

    QByteArray entry = ReadAll(home + u"/applications/quillbrook.desktop"_qs);
    entry.replace("Exec=\"/usr/bin/quillbrook\" %f", "Exec=quillbrook %f");
    EXPECT_EQ(entry, ReadAll(QStringLiteral(QBK_DIST_DIR "/quillbrook.desktop")));
    EXPECT_EQ(ReadAll(home + u"/mime/packages/application-x-qbk-notebook.xml"_qs),
              ReadAll(QStringLiteral(QBK_DIST_DIR "/application-x-qbk-notebook.xml")));

    const QImage packaged = QImage(QStringLiteral(QBK_ICONS_DIR "/128.png")).convertToFormat(QImage::Format_ARGB32);
    ASSERT_FALSE(packaged.isNull());
    for (const QString& icon : {u"apps/quillbrook.png"_qs, u"mimetypes/application-x-qbk-notebook.png"_qs}) {
        const QImage registered =
            QImage(home + u"/icons/hicolor/128x128/"_qs + icon).convertToFormat(QImage::Format_ARGB32);
        EXPECT_EQ(registered, packaged) << icon.toStdString();
    }
}

// An installed package registers the file type system-wide. The window's registration must not
// put a per-user entry in front of it, which would start whatever program wrote that entry
// last; a program run from a build folder is still registered for the user.
class SystemRegistration : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_home = m_dir.filePath(u"home/share"_qs);
        m_installed = MakeProgram(u"usr/bin/quillbrook"_qs);
        m_build = MakeProgram(u"src/build/bin/quillbrook"_qs);
        m_oldPath = qgetenv("PATH");
        qputenv("PATH", QFile::encodeName(QFileInfo(m_installed).path()) + ':' + m_oldPath);
    }
    void TearDown() override { qputenv("PATH", m_oldPath); }

    QString MakeProgram(const QString& name)
    {
        const QString path = m_dir.filePath(name);
        EXPECT_TRUE(QDir().mkpath(QFileInfo(path).path()));
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.setPermissions(file.permissions() | QFile::ExeOwner);
        return path;
    }

    // A system data folder whose desktop entry runs exec.
    QString SystemFolder(const QString& name, const QString& exec)
    {
        const QString folder = m_dir.filePath(name);
        EXPECT_TRUE(QDir().mkpath(folder + u"/applications"_qs));
        QByteArray entry = ReadAll(QStringLiteral(QBK_DIST_DIR "/quillbrook.desktop"));
        entry.replace("Exec=quillbrook %f", "Exec=" + exec.toUtf8() + " %f");
        QFile file(folder + u"/applications/quillbrook.desktop"_qs);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(entry);
        return folder;
    }

    int Register(const QString& program, const QStringList& systemFolders)
    {
        return qbk::RegisterFileType(m_home, program, u"qbk"_qs, u"岚石墨笺录数据文件"_qs, systemFolders);
    }

    QString UserEntry() const { return m_home + u"/applications/quillbrook.desktop"_qs; }

    QTemporaryDir m_dir;
    QString m_home;
    QString m_installed;
    QString m_build;
    QByteArray m_oldPath;
};

TEST_F(SystemRegistration, TheInstalledProgramLeavesItToThePackageAndRemovesAStaleUserEntry)
{
    // Run from a build folder first: registered for the user.
    ASSERT_GT(Register(m_build, {}), 0);
    ASSERT_TRUE(ReadAll(UserEntry()).contains(QFile::encodeName(m_build)));

    // The package's entry names the program as the package writes it, or by its full path.
    const QString byName = SystemFolder(u"by-name"_qs, u"quillbrook"_qs);
    const QString byPath = SystemFolder(u"by-path"_qs, u'"' + m_installed + u'"');
    for (const QString& system : {byName, byPath}) {
        SCOPED_TRACE(system.toStdString());
        Register(m_build, {system});
        ASSERT_TRUE(QFileInfo::exists(UserEntry()));
        EXPECT_EQ(Register(m_installed, {m_dir.filePath(u"empty"_qs), system}), 1);
        EXPECT_FALSE(QFileInfo::exists(UserEntry()));
        EXPECT_EQ(Register(m_installed, {system}), 0);
        EXPECT_FALSE(QFileInfo::exists(UserEntry()));
    }
    // A user who never ran another build gets nothing in the data folder.
    m_home = m_dir.filePath(u"fresh/share"_qs);
    EXPECT_EQ(Register(m_installed, {byName}), 0);
    EXPECT_FALSE(QFileInfo::exists(m_home));
}

TEST_F(SystemRegistration, AnEntryOfTheUsersOwnStays)
{
    const QString system = SystemFolder(u"system"_qs, u"quillbrook"_qs);
    ASSERT_TRUE(QDir().mkpath(m_home + u"/applications"_qs));
    QByteArray own = ReadAll(QStringLiteral(QBK_DIST_DIR "/quillbrook.desktop"));
    own.replace("Exec=quillbrook %f", "Exec=env LANG=zh_CN.UTF-8 quillbrook %f");
    {
        QFile file(UserEntry());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(own);
    }
    EXPECT_EQ(Register(m_installed, {system}), 0);
    EXPECT_EQ(ReadAll(UserEntry()), own);
}

TEST_F(SystemRegistration, AProgramTheSystemEntryDoesNotStartIsRegisteredForTheUser)
{
    // A build folder's program beside an installed package.
    const QString installed = SystemFolder(u"system"_qs, u"quillbrook"_qs);
    EXPECT_GT(Register(m_build, {installed}), 0);
    EXPECT_TRUE(ReadAll(UserEntry()).contains("Exec=\"" + QFile::encodeName(m_build) + "\" %f"));
    // The first entry found is the one the desktop uses: here not the installed program's.
    const QString first = SystemFolder(u"first"_qs, u'"' + m_build + u'"');
    ASSERT_TRUE(QFile::remove(UserEntry()));
    EXPECT_GT(Register(m_installed, {first, installed}), 0);
    EXPECT_TRUE(ReadAll(UserEntry()).contains("Exec=\"" + QFile::encodeName(m_installed) + "\" %f"));
}

// The window finds the system's data folders in $XDG_DATA_DIRS.
TEST_F(SystemRegistration, TheWindowLooksWhereTheDesktopLooks)
{
    ASSERT_GT(Register(m_build, {}), 0);
    const std::optional<QByteArray> oldDirs =
        qEnvironmentVariableIsSet("XDG_DATA_DIRS") ? std::optional(qgetenv("XDG_DATA_DIRS")) : std::nullopt;
    qputenv("XDG_DATA_DIRS", QFile::encodeName(SystemFolder(u"system"_qs, u"quillbrook"_qs)));
    {
        ScriptedPrompts prompts;
        qbk::WindowOptions options;
        options.programPath = m_installed;
        options.helpNotebookPath = m_dir.filePath(u"none.qbk"_qs);
        options.tempFolder = m_dir.filePath(u"~TEST"_qs);
        options.dataHome = m_home;
        qbk::TFormQuillbrook window(prompts, options);
        window.close();
        EXPECT_TRUE(prompts.messages.isEmpty());
    }
    if (oldDirs)
        qputenv("XDG_DATA_DIRS", *oldDirs);
    else
        qunsetenv("XDG_DATA_DIRS");
    EXPECT_FALSE(QFileInfo::exists(UserEntry()));
}

struct HelpCase {
    const char* name;
    QStringList present;  // help notebooks that exist, relative to the test folder
    const char* expected;
};

void PrintTo(const HelpCase& c, std::ostream* out)
{
    *out << c.name;
}

class HelpNotebookLookup : public ::testing::TestWithParam<HelpCase> {};

// The layout: root/bin holds the program; root/share/quillbrook is the installed data folder;
// user and system are two more data folders, searched in that order.
TEST_P(HelpNotebookLookup, FindsTheFirstThatExists)
{
    QTemporaryDir dir;
    for (const QString& path : GetParam().present) {
        ASSERT_TRUE(QDir(dir.path()).mkpath(QFileInfo(path).path()));
        QFile file(dir.filePath(path));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    // A folder of that name in the user's data folder is no notebook.
    ASSERT_TRUE(QDir(dir.path()).mkpath(u"user/quillbrook/qbkhelp.qbk"_qs));
    const QString found = qbk::FindHelpNotebook(dir.filePath(u"root/bin"_qs), u"../share/quillbrook"_qs,
                                                {dir.filePath(u"user"_qs), dir.filePath(u"system"_qs)});
    EXPECT_EQ(found, dir.filePath(QString::fromLatin1(GetParam().expected)));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HelpNotebookLookup,
    ::testing::Values(
        HelpCase{"BesideTheProgramFirst",
                 {u"root/bin/qbkhelp.qbk"_qs, u"root/share/quillbrook/qbkhelp.qbk"_qs, u"system/quillbrook/qbkhelp.qbk"_qs},
                 "root/bin/qbkhelp.qbk"},
        HelpCase{"ThenTheInstalledDataFolder",
                 {u"root/share/quillbrook/qbkhelp.qbk"_qs, u"system/quillbrook/qbkhelp.qbk"_qs},
                 "root/share/quillbrook/qbkhelp.qbk"},
        HelpCase{"ThenTheDataFoldersInOrder", {u"system/quillbrook/qbkhelp.qbk"_qs}, "system/quillbrook/qbkhelp.qbk"},
        HelpCase{"NowhereGivesThePathBesideTheProgram", {}, "root/bin/qbkhelp.qbk"}),
    [](const ::testing::TestParamInfo<HelpCase>& info) { return std::string(info.param.name); });

// The help notebook a package installs belongs to root and may not be changed by the user who
// reads it: it opens for reading (the caption says so, the editor takes no typing), and closing
// the window stores nothing and shows no error. The window runs in a child process as an
// ordinary user, since root may write anything.
TEST(InstalledHelpNotebook, OpensForReadingAndClosesWithoutWriting)
{
    QTemporaryDir dir;
    const QByteArray root = QFile::encodeName(dir.path());
    ASSERT_EQ(chmod(root.constData(), 0755), 0);
    ASSERT_TRUE(QDir(dir.path()).mkpath(u"usr/share/quillbrook"_qs));
    ASSERT_TRUE(QDir(dir.path()).mkpath(u"home"_qs));
    ASSERT_EQ(chmod((root + "/home").constData(), 0777), 0);
    const QString help = dir.filePath(u"usr/share/quillbrook/qbkhelp.qbk"_qs);
    qbk::CreateNotebook(help, QString());
    {
        qbk::Notebook book;
        book.Open(help, QString());
        book.SaveTree({{0, u"Help"_qs}, {1, u"Reading"_qs}});
    }
    ASSERT_EQ(chmod(QFile::encodeName(help).constData(), 0444), 0);
    ASSERT_EQ(chmod(QFile::encodeName(dir.filePath(u"usr/share/quillbrook"_qs)).constData(), 0555), 0);
    const QByteArray before = ReadAll(help);

    enum Finding { Fine = 0, NotOpened, Editable, CaptionSilent, ErrorShown, NoOrdinaryUser };
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0))
            _exit(NoOrdinaryUser);
        // A temporary folder that user cannot reach says nothing about the window.
        if (access(QFile::encodeName(help).constData(), R_OK) != 0)
            _exit(NoOrdinaryUser);
        ScriptedPrompts prompts;
        qbk::WindowOptions options;
        options.programPath = dir.filePath(u"usr/bin/quillbrook"_qs);
        options.helpNotebookPath = help;
        options.tempFolder = dir.filePath(u"home/~TEST"_qs);
        options.dataHome = dir.filePath(u"home/share"_qs);
        qbk::TFormQuillbrook window(prompts, options);
        window.Guarded([&] { window.FormCreate({}); });
        Finding finding = Fine;
        if (window.NotebookPath() != help || window.CurrentPageName != u"Help"_qs)
            finding = NotOpened;
        else if (!window.findChild<qbk::RichEditor*>(u"RichEdit"_qs)->isReadOnly())
            finding = Editable;
        else if (!window.windowTitle().contains(u"只读"_qs))
            finding = CaptionSilent;
        window.close();
        if (finding == Fine && !(prompts.errors.isEmpty() && prompts.messages.isEmpty()))
            finding = ErrorShown;
        _exit(finding);
    }
    int status = 0;
    waitpid(child, &status, 0);
    chmod(QFile::encodeName(dir.filePath(u"usr/share/quillbrook"_qs)).constData(), 0755);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == NoOrdinaryUser)
        GTEST_SKIP() << "cannot run as an ordinary user here";
    EXPECT_EQ(WEXITSTATUS(status), Fine);
    EXPECT_EQ(ReadAll(help), before);
}
