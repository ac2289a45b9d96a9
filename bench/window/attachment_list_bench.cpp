// The attachment list of a page with 1,000 attachments, half of them pictures, in the real
// window: the time until the first batch shows, the longest stall of the user-interface
// thread while the loader runs, and switching away in the middle of a load. Each figure is
// printed beside its baseline measured in the same run.
//
//   attachment_list_bench [REPETITIONS]
//
// A stall is measured by a timer due every millisecond: how late it fires is how long the
// user-interface thread could not react.
#include "ui/window/Prompts.h"
#include "ui/window/QuillbrookMain.h"
#include "ui/attachments/AttachmentArea.h"
#include "ui/widgets/PageTree.h"

#include "notebook/Attachments.h"
#include "notebook/Notebook.h"
#include "notebook/NotebookFiles.h"

#include <QApplication>
#include <QBuffer>
#include <QElapsedTimer>
#include <QImageWriter>
#include <QListWidget>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <ctime>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

class SilentPrompts : public qbk::Prompts {
    struct Endless : qbk::Progress {
        bool Update(qint64, qint64, const QString&) override { return true; }
    };

public:
    void ShowTip(QWidget*, const QString&) override {}
    void ShowMessage(QWidget*, const QString&, const QString&, Icon) override {}
    void ShowError(QWidget*, const QString& message) override { qWarning("error: %s", qPrintable(message)); }
    bool AskOkCancel(QWidget*, const QString&, const QString&, Icon) override { return false; }
    Answer AskKeepDiscardCancel(QWidget*, const QString&, const QString&, const QString&, Icon) override
    {
        return Answer::Cancel;
    }
    std::optional<QString> AskPassword(QWidget*, const QString&) override { return std::nullopt; }
    QString SaveFileName(QWidget*, const QString&, const QString&, const QString&, const QString&) override { return {}; }
    QStringList OpenFileNames(QWidget*, const QString&, const QString&, bool) override { return {}; }
    QString BrowseForFolder(QWidget*, const QString&) override { return {}; }
    void OpenUrl(const QString&) override {}
    bool ExecDialog(QDialog&) override { return false; }
    // Work goes on to its end.
    std::unique_ptr<qbk::Progress> ShowProgress(QWidget*, const QString&) override { return std::make_unique<Endless>(); }
};

const QString kPassword = QStringLiteral("密码");

QByteArray Photo(int i)
{
    // A small photograph-like picture: a gradient and noise, different for each file.
    QImage image(640, 480, QImage::Format_RGB32);
    QRandomGenerator generator{quint32(i)};
    for (int y = 0; y < image.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x)
            line[x] = qRgb((x + i * 7) & 255, (y + i * 3) & 255, int(generator.bounded(256)));
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter(&buffer, "jpeg").write(image);
    return bytes;
}

// Pages: "Many" with 1,000 attachments (every other one a picture), "Few" with 3, "None".
QString MakeNotebook(const QTemporaryDir& dir)
{
    const QString path = dir.filePath(QStringLiteral("bench.qbk"));
    qbk::CreateNotebook(path, kPassword);
    qbk::Notebook book;
    book.Open(path, kPassword);
    book.SaveTree({{0, QStringLiteral("None")}, {0, QStringLiteral("Many")}, {0, QStringLiteral("Few")}});
    for (const QString& page : {QStringLiteral("None"), QStringLiteral("Many"), QStringLiteral("Few")})
        book.EnsurePageRow(page);
    const QString file = dir.filePath(QStringLiteral("in"));
    QDir().mkdir(file);
    qbk::Transaction transaction(book.connection());
    auto attach = [&](const QString& page, int i) {
        const bool picture = i % 2 == 0;
        const QString name = QStringLiteral("%1/%2 %3.%4").arg(file, page).arg(i, 4, 10, QLatin1Char('0'))
                                 .arg(picture ? u"jpg" : (i % 4 == 1 ? u"pdf" : u"zip"));
        QFile out(name);
        out.open(QIODevice::WriteOnly);
        out.write(picture ? Photo(i) : QByteArray(20000 + i, char('a' + i % 26)));
        out.close();
        qbk::AddAttachment(book, page, name);
    };
    for (int i = 0; i < 1000; ++i)
        attach(QStringLiteral("Many"), i);
    for (int i = 0; i < 3; ++i)
        attach(QStringLiteral("Few"), i);
    transaction.Commit();
    return path;
}

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

double Max(const std::vector<double>& values)
{
    return *std::max_element(values.begin(), values.end());
}

struct Bench {
    SilentPrompts prompts;
    std::unique_ptr<qbk::TFormQuillbrook> window;
    qbk::AttachmentArea* area = nullptr;
    QListWidget* list = nullptr;

    QTreeWidgetItem* Page(const QString& name)
    {
        for (QTreeWidgetItem* item : window->TreeOrder()) {
            if (item->text(0) == name)
                return item;
        }
        return nullptr;
    }

    void WaitForLoader()
    {
        while (area->Loader().IsRunning())
            QApplication::processEvents(QEventLoop::AllEvents, 1);
        QApplication::processEvents();
    }

    // Milliseconds from the switch until the page's first batch shows (the load has ended).
    double SwitchUntilShown(const QString& page)
    {
        QElapsedTimer timer;
        timer.start();
        window->findChild<qbk::PageTree*>(QStringLiteral("TreeView"))->setCurrentItem(Page(page));
        WaitForLoader();
        return timer.nsecsElapsed() / 1e6;
    }
};

// Measures the processor time the user-interface thread spends on each event it handles, so
// that a stall can be told apart from the machine giving the processor to someone else.
class TimedApplication : public QApplication {
public:
    using QApplication::QApplication;

    bool notify(QObject* receiver, QEvent* event) override
    {
        if (m_depth++ > 0) {
            const bool result = QApplication::notify(receiver, event);
            --m_depth;
            return result;
        }
        const qint64 start = ThreadCpuNanoseconds();
        const bool result = QApplication::notify(receiver, event);
        longestEvent = std::max(longestEvent, ThreadCpuNanoseconds() - start);
        --m_depth;
        return result;
    }

    static qint64 ThreadCpuNanoseconds()
    {
        timespec now {};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
        return qint64(now.tv_sec) * 1000000000 + now.tv_nsec;
    }

    qint64 longestEvent = 0;

private:
    int m_depth = 0;
};

// The longest time a 1 ms timer fired late while body ran, in milliseconds.
template <typename Body>
double LongestStall(Body body)
{
    QElapsedTimer clock;
    clock.start();
    qint64 last = clock.nsecsElapsed();
    qint64 longest = 0;
    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    tick.setInterval(1);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        longest = std::max(longest, now - last - 1000000);
        last = now;
    });
    tick.start();
    body();
    tick.stop();
    return std::max<qint64>(0, longest) / 1e6;
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    TimedApplication app(argc, argv);
    const int repetitions = argc > 1 ? std::max(1, atoi(argv[1])) : 7;
    QTemporaryDir dir;
    std::printf("Making a notebook with a page of 1,000 attachments (500 pictures)...\n");
    const QString path = MakeNotebook(dir);

    Bench b;
    qbk::WindowOptions options;
    options.programPath = dir.filePath(QStringLiteral("quillbrook"));
    options.tempFolder = dir.filePath(QStringLiteral("~BNCH"));
    options.dataHome = dir.filePath(QStringLiteral("share"));
    b.window = std::make_unique<qbk::TFormQuillbrook>(b.prompts, options);
    b.window->resize(1024, 720);
    b.window->show();
    b.window->ConnectedData(path, kPassword);
    b.area = b.window->findChild<qbk::AttachmentArea*>(QStringLiteral("AttachmentArea"));
    b.list = b.window->findChild<QListWidget*>(QStringLiteral("ListViewFile"));
    QApplication::processEvents();
    std::printf("List %d x %d pixels: first batch of %d items\n", b.list->width(), b.list->height(),
                qbk::AttachmentLoader::FirstBatchLimit(b.list->width(), b.list->height()));

    // The read connection is opened once per notebook, on its first load.
    const double cold = b.SwitchUntilShown(QStringLiteral("Many"));
    b.SwitchUntilShown(QStringLiteral("None"));

    std::vector<double> firstBatch, empty, stall, idleStall, busiest, rest, midLoad, idleSwitch;
    for (int i = 0; i < repetitions; ++i) {
        empty.push_back(b.SwitchUntilShown(QStringLiteral("None")));
        firstBatch.push_back(b.SwitchUntilShown(QStringLiteral("Many")));

        // The rest of the page, loaded while a timer watches the user-interface thread.
        QElapsedTimer timer;
        timer.start();
        app.longestEvent = 0;
        stall.push_back(LongestStall([&] {
            b.area->ViewMenu_LoadClick();
            b.WaitForLoader();
        }));
        rest.push_back(timer.nsecsElapsed() / 1e6);
        busiest.push_back(app.longestEvent / 1e6);
        // The same timer for as long with nothing loading: what the machine itself costs.
        idleStall.push_back(LongestStall([&] {
            QElapsedTimer idle;
            idle.start();
            while (idle.elapsed() < qint64(rest.back()))
                QApplication::processEvents(QEventLoop::AllEvents, 5);
        }));
        if (b.list->count() != 1000)
            std::printf("  (only %d items listed)\n", int(b.list->count()));

        // Switching away while the rest loads, against switching between two idle pages.
        b.SwitchUntilShown(QStringLiteral("Many"));
        b.area->ViewMenu_LoadClick();
        while (b.list->count() < 100)
            QApplication::processEvents(QEventLoop::AllEvents, 1);
        midLoad.push_back(b.SwitchUntilShown(QStringLiteral("Few")));
        idleSwitch.push_back(b.SwitchUntilShown(QStringLiteral("None")) + b.SwitchUntilShown(QStringLiteral("Few")));
        idleSwitch.back() /= 2;
    }

    std::printf("\n%d repetitions (median, worst)\n", repetitions);
    std::printf("first batch of the 1,000-attachment page   %7.1f ms  %7.1f ms   (first time, with its connection: %.1f ms)\n",
                Median(firstBatch), Max(firstBatch), cold);
    std::printf("  baseline: switch to a page without any    %7.1f ms  %7.1f ms   -> ratio %.2f\n", Median(empty),
                Max(empty), Median(firstBatch) / Median(empty));
    std::printf("loading the other %4d attachments         %7.1f ms  %7.1f ms\n",
                1000 - qbk::AttachmentLoader::FirstBatchLimit(b.list->width(), b.list->height()), Median(rest), Max(rest));
    std::printf("  longest stall of the window meanwhile     %7.1f ms  %7.1f ms   (goal <= 16 ms)\n", Median(stall),
                Max(stall));
    std::printf("  baseline: longest stall, nothing loading  %7.1f ms  %7.1f ms\n", Median(idleStall), Max(idleStall));
    std::printf("  processor time of the longest event       %7.1f ms  %7.1f ms\n", Median(busiest), Max(busiest));
    std::printf("switch away mid-load until the page shows  %7.1f ms  %7.1f ms\n", Median(midLoad), Max(midLoad));
    std::printf("  baseline: switch between idle pages       %7.1f ms  %7.1f ms   -> ratio %.2f\n", Median(idleSwitch),
                Max(idleSwitch), Median(midLoad) / Median(idleSwitch));
    b.window->close();
    return 0;
}
