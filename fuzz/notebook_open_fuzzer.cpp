// libFuzzer harness for opening a notebook from bytes; the checks are in NotebookChecks.h.
#include "NotebookChecks.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QGuiApplication>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

// One file per process, so that fuzzers run side by side (-jobs) keep apart.
QString FuzzPath()
{
    return QDir::temp().filePath(QStringLiteral("qbk-notebook-fuzz-%1.qbk").arg(QCoreApplication::applicationPid()));
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    static QGuiApplication* app = new QGuiApplication(*argc, *argv);
    (void)app;
    std::atexit([] {
        QFile::remove(FuzzPath());
        QFile::remove(FuzzPath() + QStringLiteral("-journal"));
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray input(reinterpret_cast<const char*>(data), qsizetype(size));
    const std::string fault = qbk::fuzz::CheckNotebookOpen(input, FuzzPath());
    if (!fault.empty()) {
        std::fprintf(stderr, "%s\n", fault.c_str());
        std::abort();
    }
    return 0;
}
