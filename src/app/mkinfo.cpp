// Build tool: encodes the built-in document with the blob codec under its fixed key.
#include "storage/Constants.h"
#include "storage/FuncUnit.h"

#include <QFile>

#include <cstdio>

int main(int argc, char* argv[])
{
    if (argc != 3) {
        std::fputs("usage: mkinfo IN OUT\n", stderr);
        return 2;
    }
    QFile in(QString::fromLocal8Bit(argv[1]));
    QFile out(QString::fromLocal8Bit(argv[2]));
    if (!in.open(QIODevice::ReadOnly) || !out.open(QIODevice::WriteOnly)) {
        std::fputs("mkinfo: cannot open the files\n", stderr);
        return 1;
    }
    QByteArray document = in.readAll();
    qbk::BlobEncode(document, QString::fromLatin1(qbk::constants::kInfoDocumentKey));
    return out.write(document) == document.size() ? 0 : 1;
}
