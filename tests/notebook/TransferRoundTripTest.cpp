#include "notebook/NotebookFiles.h"
#include "notebook/Thumbnails.h"

#include "Pictures.h"
#include "TransferFixture.h"

using namespace qbk;

namespace {

// One page as the notebook holds it: the document and the attachments in their order. Of the
// information text only what the file decides counts (the date is that of the import).
struct PageContent {
    QByteArray document;
    QStringList names;
    QList<QByteArray> data;
    QStringList infoWithoutDate;
    QList<QByteArray> thumbnails;
    friend bool operator==(const PageContent&, const PageContent&) = default;
};

} // namespace

class TransferRoundTripTest : public TransferTest {
protected:
    void SetUp() override
    {
        TransferTest::SetUp();
        m_copyPath = PathOf(u"copy.qbk"_qs);
        CreateNotebook(m_copyPath, Password());
        m_copy.Open(m_copyPath, Password());
    }

    // Exports every top-level page of the notebook with documents and attachments, then imports
    // the folders it wrote, in name order, into the empty copy.
    void ExportAndImportAgain()
    {
        QList<int> top;
        for (int i = 0; i < m_tree.Count(); ++i) {
            if (m_tree.LevelAt(i) == 0)
                top << i;
        }
        ExportPages(m_book, m_tree, top, Out(), ExportKind::All);
        QStringList folders;
        for (const QString& name : QDir(Out()).entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name))
            folders << Out(name);
        ImportPaths(m_copy, m_copyTree, -1, folders);
    }

    static PageContent ContentOf(Notebook& book, const QString& page)
    {
        PageContent content;
        content.document = book.LoadPageDocument(page);
        for (qint64 id : AttachmentIds(book.connection(), page)) {
            const AttachmentItem item = ReadAttachmentItem(book.connection(), book.Password(), id);
            content.names << item.name;
            content.infoWithoutDate << item.info.mid(item.info.indexOf(u"  大小:"_qs));
            content.thumbnails << (item.thumbnail.isNull() ? QByteArray() : ThumbnailBmp(item.thumbnail));
        }
        content.data = FileData(book, page);
        return content;
    }

    static QList<QByteArray> FileData(Notebook& book, const QString& page)
    {
        QList<QByteArray> data;
        DataSet rows(book.connection());
        rows.OpenQuery(FileRowsQuery(page));
        for (rows.First(); !rows.Eof(); rows.Next()) {
            QByteArray bytes = rows.AsBlob(u"FDATA"_qs);
            BlobDecode(bytes, book.Password());
            data << bytes;
        }
        return data;
    }

    QString m_copyPath;
    Notebook m_copy;
    PageTreeModel m_copyTree;
};

TEST_F(TransferRoundTripTest, DocumentsAndAttachmentsComeBackExactly)
{
    SetTree({{0, u"Work"_qs},
             {1, u"Plans.rtf"_qs},
             {1, u"report.txt"_qs},
             {0, u"旅行 2024"_qs},
             {1, u"Day 1"_qs},
             {2, u"Photos"_qs},
             {1, u"Day 2"_qs},
             {2, u"Leaf"_qs},
             {2, u"Notes"_qs}});
    m_book.SavePageDocument(u"Work"_qs, "{\\rtf1\\ansi\\ansicpg936 {\\f0 \\'b9\\'a4\\'d7\\'f7}\\par}");
    m_book.SavePageDocument(u"Plans.rtf"_qs, "{\\rtf1 plans}");
    m_book.SavePageDocument(u"report.txt"_qs, "plain text, never opened in the editor\r\n");
    m_book.SavePageDocument(u"旅行 2024"_qs, QByteArray("{\\rtf1 \\u26053?\\u34892?}\0binary tail", 32));
    m_book.SavePageDocument(u"Day 1"_qs, "{\\rtf1 day one}");
    m_book.SavePageDocument(u"Notes"_qs, "notes");
    // Attachments in name order, as an import adds them.
    AddAttachment(m_book, u"旅行 2024"_qs, WriteFile(u"map.png"_qs, EncodedPicture(FilledImage(300, 150, Qt::red), "png")));
    AddAttachment(m_book, u"旅行 2024"_qs, WriteFile(u"notes.md"_qs, "# notes\n"));
    AddAttachment(m_book, u"旅行 2024"_qs, WriteFile(u"空.bin"_qs, ""));
    AddAttachment(m_book, u"Photos"_qs, WriteFile(u"a.jpg"_qs, EncodedPicture(FilledImage(40, 90, Qt::blue), "jpeg")));
    AddAttachment(m_book, u"Photos"_qs, WriteFile(u"b.gif"_qs, TwoFrameGif()));
    AddAttachment(m_book, u"Photos"_qs, WriteFile(u"broken.png"_qs, "not a picture"));
    AddAttachment(m_book, u"Leaf"_qs, WriteFile(u"Leaf"_qs, "only file"));

    ExportAndImportAgain();

    TreeLines copied;
    m_copy.LoadTree(copied);
    EXPECT_EQ(Outline(copied), Outline(m_tree.Lines()));
    for (const TreeLine& line : m_tree.Lines()) {
        SCOPED_TRACE(line.name.toStdString());
        EXPECT_EQ(ContentOf(m_copy, line.name), ContentOf(m_book, line.name));
    }
    // The pictures got their thumbnails again; the undecodable one has none.
    const PageContent photos = ContentOf(m_copy, u"Photos"_qs);
    ASSERT_EQ(photos.thumbnails.size(), 3);
    EXPECT_FALSE(photos.thumbnails[0].isEmpty());
    EXPECT_FALSE(photos.thumbnails[1].isEmpty());
    EXPECT_TRUE(photos.thumbnails[2].isEmpty());
}

// What an export cannot carry back: each difference is pinned here so that it stays known.
TEST_F(TransferRoundTripTest, KnownGaps)
{
    SetTree({{0, u"Zebra"_qs},         // siblings come back in name order
             {0, u"Nothing"_qs},       // no document, no attachment: no folder, no page
             {0, u"a/b"_qs},           // comes back under its file name
             {0, u"Alpha"_qs}});
    m_book.SavePageDocument(u"Zebra"_qs, "z");
    m_book.SavePageDocument(u"a/b"_qs, "ab");
    // An attachment named like the page's document file comes back as the document.
    AddAttachment(m_book, u"Alpha"_qs, WriteFile(u"Alpha.rtf"_qs, "{\\rtf1 attached}"));

    ExportAndImportAgain();

    TreeLines copied;
    m_copy.LoadTree(copied);
    EXPECT_EQ(Outline(copied), (QStringList{u"Alpha"_qs, u"Zebra"_qs, u"a_b"_qs}));
    EXPECT_EQ(m_copy.LoadPageDocument(u"a_b"_qs), "ab");
    EXPECT_EQ(m_copy.LoadPageDocument(u"Alpha"_qs), "{\\rtf1 attached}");
    EXPECT_TRUE(AttachmentIds(m_copy.connection(), u"Alpha"_qs).isEmpty());
}

// The same for attachments whose names meet other names in one folder.
TEST_F(TransferRoundTripTest, KnownGapsOfAttachmentNames)
{
    SetTree({{0, u"Order"_qs},      // attachments come back in name order
             {0, u"Twice"_qs},      // two of one name (older notebooks have them): the second is numbered
             {0, u"Parent"_qs},     // an attachment named like a child page: the child is numbered
             {1, u"Child"_qs},
             {0, u"Leaf.txt"_qs}}); // an attachment named like the page: it comes back as the document
    AddNewAttachment(m_book, u"Order"_qs, WriteFile(u"b.bin"_qs, "b"));
    AddNewAttachment(m_book, u"Order"_qs, WriteFile(u"a.bin"_qs, "a"));
    AddNewAttachment(m_book, u"Twice"_qs, WriteFile(u"x.txt"_qs, "first"));
    AddNewAttachment(m_book, u"Twice"_qs, WriteFile(u"x.txt"_qs, "second"));
    AddNewAttachment(m_book, u"Parent"_qs, WriteFile(u"Child"_qs, "a file"));
    m_book.SavePageDocument(u"Child"_qs, "child text");
    AddNewAttachment(m_book, u"Leaf.txt"_qs, WriteFile(u"Leaf.txt"_qs, "leaf"));

    ExportAndImportAgain();

    TreeLines copied;
    m_copy.LoadTree(copied);
    EXPECT_EQ(Outline(copied), (QStringList{u"Leaf.txt"_qs, u"Order"_qs, u"Parent"_qs, u"\tChild (2)"_qs, u"Twice"_qs}));
    EXPECT_EQ(ContentOf(m_copy, u"Order"_qs).names, (QStringList{u"a.bin"_qs, u"b.bin"_qs}));
    EXPECT_EQ(ContentOf(m_copy, u"Twice"_qs).names, (QStringList{u"x (2).txt"_qs, u"x.txt"_qs}));
    EXPECT_EQ(ContentOf(m_copy, u"Twice"_qs).data, (QList<QByteArray>{"second", "first"}));
    EXPECT_EQ(ContentOf(m_copy, u"Parent"_qs).names, QStringList{u"Child"_qs});
    EXPECT_EQ(m_copy.LoadPageDocument(u"Child (2)"_qs), "child text");
    EXPECT_EQ(m_copy.LoadPageDocument(u"Leaf.txt"_qs), "leaf");
    EXPECT_TRUE(ContentOf(m_copy, u"Leaf.txt"_qs).names.isEmpty());
}
