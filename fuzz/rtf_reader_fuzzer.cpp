// libFuzzer harness for the RTF reader. Each input is read as a document
// (as plain text too when it is not RTF, and then again behind "{\rtf1 " so
// that the fuzzer need not find the header first). Whatever the reader
// builds is written, read and written again: the two writes must agree.
#include "document/Rtf.h"

#include <QByteArray>
#include <QGuiApplication>
#include <QTextCursor>
#include <QTextDocument>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

void Check(const QByteArray& rtf)
{
    QTextDocument doc;
    if (!qbk::ReadRtf(rtf, &doc))
        return;
    const QByteArray written = qbk::WriteRtf(&doc);
    QTextDocument back;
    if (!qbk::ReadRtf(written, &back))
        std::abort();
    if (qbk::WriteRtf(&back) != written) {
        std::fputs("writing what was read changed the RTF\n", stderr);
        std::abort();
    }
    // The editor's way in: a fragment into the middle of a paragraph.
    QTextDocument target;
    target.setPlainText(QStringLiteral("ab"));
    QTextCursor cursor(&target);
    cursor.setPosition(1);
    qbk::InsertRtf(cursor, rtf);
    (void)qbk::DocumentText(&target);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    static QGuiApplication* app = new QGuiApplication(*argc, *argv);
    (void)app;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    if (qbk::LooksLikeRtf(bytes)) {
        Check(bytes);
    } else {
        QTextDocument doc;
        qbk::ReadRtfOrText(bytes, &doc);
        Check("{\\rtf1 " + bytes);
    }
    return 0;
}
