/*
 * Gives attachment tests a fresh notebook and a way to see its FILEDATA rows exactly as stored.
 * SetUp creates book.qbk under the password, opens m_book on it and makes the "in" folder that
 * WriteFile fills with files to attach. Rows reads a page's rows back through FileRowsQuery and
 * undoes the field and blob encoding with the same password. InsertRow writes a row straight into
 * the table without the attachment functions. Both go through m_book's connection, so they need
 * SetUp to have run first.
 */
#pragma once

#include "notebook/Attachments.h"
#include "notebook/Notebook.h"

#include "storage/DESUnit.h"
#include "storage/Derivations.h"
#include "storage/Errors.h"
#include "storage/FuncUnit.h"
#include "storage/Layout.h"

#include "TestSupport.h"

#include <QDir>
#include <QFile>

// A notebook in a temporary folder and files to attach to its pages.
class AttachmentTest : public TempDirTest {
protected:
    static constexpr const char16_t* kPassword = u"密码";

    // The file is created with DbPassword of the password while Open takes the plain one; "in"
    // must exist before WriteFile writes into it.
    void SetUp() override
    {
        m_path = PathOf(u"book.qbk"_qs);
        qbk::CreateNotebookFile(m_path, qbk::DbPassword(Password()));
        m_book.Open(m_path, Password());
        QDir(m_dir.path()).mkdir(u"in"_qs);
    }

    static QString Password() { return QString::fromUtf16(kPassword); }

    // A file named name in the folder "in", holding bytes.
    QString WriteFile(const QString& name, const QByteArray& bytes)
    {
        const QString path = PathOf(u"in/"_qs + name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
        file.write(bytes);
        return path;
    }

    // The page's rows as stored: deciphered name and information text, decoded bytes and
    // thumbnail (empty when NULL).
    struct StoredRow {
        qint64 id = 0;
        QString name;
        QString info;
        QByteArray data;
        QByteArray thumbnail;
        bool thumbnailIsNull = true;
    };
    // INUM is read as text and converted, so a value that does not parse gives an id of 0; rows
    // come in the order FileRowsQuery returns them.
    QList<StoredRow> Rows(const QString& page)
    {
        QList<StoredRow> rows;
        qbk::DataSet set(m_book.connection());
        set.OpenQuery(qbk::FileRowsQuery(page));
        for (set.First(); !set.Eof(); set.Next()) {
            StoredRow row;
            row.id = set.AsText(u"INUM"_qs).toLongLong();
            row.name = qbk::FieldDecrypt(set.AsText(u"FNAME"_qs), Password());
            row.info = qbk::FieldDecrypt(set.AsText(u"FINFO"_qs), Password());
            row.data = set.AsBlob(u"FDATA"_qs);
            qbk::BlobDecode(row.data, Password());
            row.thumbnailIsNull = set.IsNull(u"VDATA"_qs);
            row.thumbnail = set.AsBlob(u"VDATA"_qs);
            qbk::BlobDecode(row.thumbnail, Password());
            rows.append(row);
        }
        return rows;
    }

    // A row written directly, as another program might have left it.
    qint64 InsertRow(const QString& page, const QString& name, const QByteArray& data)
    {
        qbk::DataSet set(m_book.connection());
        set.OpenTable(u"FILEDATA"_qs);
        set.Append();
        set.SetText(u"UNIT"_qs, qbk::UnitKey(page));
        set.SetText(u"FNAME"_qs, qbk::FieldEncrypt(name, Password()));
        set.SetText(u"FINFO"_qs, qbk::FieldEncrypt(u"info"_qs, Password()));
        QByteArray stored = data;
        qbk::BlobEncode(stored, Password());
        set.SetBlob(u"FDATA"_qs, stored);
        set.Post();
        // The row number is read after Post, so it is the one the table assigned to the new row.
        return set.AsText(u"INUM"_qs).toLongLong();
    }

    QString m_path;
    qbk::Notebook m_book;
};
