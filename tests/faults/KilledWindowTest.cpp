// The window program, started as a user starts it on a real X display, is killed (SIGKILL)
// a few seconds after the user stopped typing: the typed text is in the notebook.
#include "notebook/Notebook.h"
#include "notebook/NotebookFiles.h"
#include "notebook/PageDocuments.h"

#include <QDir>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTextDocument>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <thread>

using namespace qbk;

namespace {

// A process that is ended, with SIGKILL, when the test is done with it.
class Child {
public:
    ~Child()
    {
        if (m_process.state() != QProcess::NotRunning) {
            ::kill(pid_t(m_process.processId()), SIGKILL);
            m_process.waitForFinished(5000);
        }
    }
    QProcess& process() { return m_process; }

private:
    QProcess m_process;
};

// Runs xdotool with args on display; its output, or nullopt when it fails or hangs.
std::optional<QByteArray> XDoTool(const QString& display, const QStringList& args, int timeoutMs = 20000)
{
    QProcess tool;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(u"DISPLAY"_qs, display);
    tool.setProcessEnvironment(env);
    tool.start(u"xdotool"_qs, args);
    if (!tool.waitForFinished(timeoutMs)) {
        tool.kill();
        tool.waitForFinished();
        return std::nullopt;
    }
    if (tool.exitStatus() != QProcess::NormalExit || tool.exitCode() != 0)
        return std::nullopt;
    return tool.readAllStandardOutput();
}

QString PageText(const QString& path, const QString& page)
{
    Notebook book;
    book.Open(path, QString(), Access::ReadOnly);
    QTextDocument document;
    LoadPage(book, page, &document);
    return document.toPlainText();
}

} // namespace

TEST(KilledWindow, KeepsWhatWasTypedSecondsBeforeTheKill)
{
    if (QStandardPaths::findExecutable(u"Xvfb"_qs).isEmpty() || QStandardPaths::findExecutable(u"xdotool"_qs).isEmpty())
        GTEST_SKIP() << "needs Xvfb and xdotool (Debian packages xvfb and xdotool)";
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());

    // An X server of its own, on a display number it picks itself.
    Child server;
    server.process().start(u"Xvfb"_qs, {u"-displayfd"_qs, u"1"_qs, u"-screen"_qs, u"0"_qs, u"1024x768x24"_qs,
                                         u"-nolisten"_qs, u"tcp"_qs});
    ASSERT_TRUE(server.process().waitForReadyRead(20000)) << "Xvfb did not start";
    const QString display = u":"_qs + QString::fromLatin1(server.process().readAllStandardOutput().trimmed());

    const QString path = dir.filePath(u"typed.qbk"_qs);
    CreateNotebook(path, QString());
    {
        Notebook book;
        book.Open(path, QString());
        book.SaveTree({{0, u"Page"_qs}});
        book.EnsurePageRow(u"Page"_qs);
    }

    Child program;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(u"DISPLAY"_qs, display);
    env.insert(u"QT_QPA_PLATFORM"_qs, u"xcb"_qs);
    env.insert(u"HOME"_qs, dir.path());
    env.insert(u"XDG_DATA_HOME"_qs, dir.filePath(u"share"_qs));
    env.insert(u"XDG_CONFIG_HOME"_qs, dir.filePath(u"config"_qs));
    env.insert(u"TMPDIR"_qs, dir.path());
    program.process().setProcessEnvironment(env);
    program.process().start(QStringLiteral(QBK_PROGRAM), {path});
    ASSERT_TRUE(program.process().waitForStarted(10000));

    const auto found = XDoTool(display, {u"search"_qs, u"--sync"_qs, u"--onlyvisible"_qs, u"--name"_qs, u"typed.qbk"_qs});
    ASSERT_TRUE(found.has_value()) << "the window did not show";
    const QString window = QString::fromLatin1(found->split('\n').first());
    // The page is chosen as a user chooses it, with a click on its name in the tree, and the
    // editor is clicked into.
    ASSERT_TRUE(XDoTool(display, {u"mousemove"_qs, u"--window"_qs, window, u"40"_qs, u"80"_qs, u"click"_qs, u"1"_qs}));
    ASSERT_TRUE(XDoTool(display, {u"mousemove"_qs, u"--window"_qs, window, u"500"_qs, u"200"_qs, u"click"_qs, u"1"_qs}));
    const QString typed = u"typed before the kill"_qs;
    ASSERT_TRUE(XDoTool(display, {u"type"_qs, u"--delay"_qs, u"30"_qs, typed}));

    std::this_thread::sleep_for(std::chrono::seconds(3));
    ::kill(pid_t(program.process().processId()), SIGKILL);
    ASSERT_TRUE(program.process().waitForFinished(10000));
    EXPECT_EQ(program.process().exitStatus(), QProcess::CrashExit);

    EXPECT_EQ(PageText(path, u"Page"_qs), typed);
}
