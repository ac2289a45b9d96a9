#pragma once

#include "notebook/Notebook.h"

#include "storage/Derivations.h"
#include "storage/FuncUnit.h"
#include "storage/Layout.h"

#include "TestSupport.h"

// A notebook in a temporary folder whose pages hold given documents.
class SearchNotebookTest : public TempDirTest {
protected:
    struct Page {
        int level = 0;
        QString name;
        QByteArray document;   // stored as it is; empty stores no document
    };

    void SetUp() override
    {
        m_path = PathOf(u"book.qbk"_qs);
        qbk::CreateNotebookFile(m_path, qbk::DbPassword(Password()));
        m_book.Open(m_path, Password());
    }

    static QString Password() { return u"口令"_qs; }

    // Replaces the tree by the pages, each with its row and document.
    void MakePages(const QList<Page>& pages)
    {
        qbk::Transaction transaction(m_book.connection());
        qbk::TreeLines lines;
        for (const Page& page : pages) {
            lines.append({page.level, page.name});
            m_book.EnsurePageRow(page.name);
            if (!page.document.isEmpty())
                m_book.SavePageDocument(page.name, page.document);
        }
        m_book.SaveTree(lines);
        transaction.Commit();
    }

    // The page's stored bytes replaced as they are, not encoded: a damaged document.
    void StoreRawDocument(const QString& page, const QByteArray& stored)
    {
        qbk::DataSet row(m_book.connection());
        row.OpenQuery(qbk::TextRowQuery(page));
        row.Edit();
        row.SetBlob(u"TDATA"_qs, stored);
        row.Post();
    }

    // A page document: RTF of paragraphs, each given as the RTF of its text.
    static QByteArray Rtf(const QByteArray& body)
    {
        return "{\\rtf1\\ansi\\ansicpg936\\deff0{\\fonttbl{\\f0 Arial;}}\\f0 " + body + "}";
    }

    QString m_path;
    qbk::Notebook m_book;
};
