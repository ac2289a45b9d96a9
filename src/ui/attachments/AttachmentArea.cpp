// The attachment panel: the list, its menu and its background loader.
#include "AttachmentArea.h"

#include "ui/attachments/AttachmentListView.h"

#include "ui/window/Prompts.h"
#include "ui/window/QuillbrookMain.h"
#include "ui/widgets/RollUpPanel.h"
#include "ui/window/WindowTexts.h"
#include "ui/widgets/PageTree.h"

#include "notebook/Notebook.h"
#include "notebook/WaitWithMessages.h"

#include <QAction>
#include <QEvent>
#include <QMenu>
#include <QMimeData>
#include <QScrollBar>
#include <QUrl>

namespace qbk {

namespace {

// The data of a drag out. The files are written only when the receiver asks for them, which
// is when the user lets go over it.
class DragFiles : public QMimeData {
public:
    // write is called at most once, on the first retrieval of the data.
    explicit DragFiles(std::function<QStringList()> write)
        : m_write(std::move(write))
    {
    }

    QStringList formats() const override { return {QStringLiteral("text/uri-list")}; }
    bool hasFormat(const QString& type) const override { return type == u"text/uri-list"; }

protected:
    // The first request for uri-list writes the files and keeps their URLs. Later requests return
    // the same list without writing again. If write returns nothing, an empty list is kept.
    QVariant retrieveData(const QString& type, QMetaType) const override
    {
        if (type != u"text/uri-list")
            return {};
        if (!m_written) {
            m_written = true;
            for (const QString& path : m_write())
                m_urls.append(QUrl::fromLocalFile(path));
        }
        return m_urls;
    }

private:
    std::function<QStringList()> m_write;
    // These members are mutable because retrieveData is const but fills them on first use.
    mutable bool m_written = false;
    mutable QVariantList m_urls;
};

} // namespace

// The list is created inside the panel, and the menu is built before the callbacks are connected.
// Because of that order, UpdateViewMenu at the end can already find every action by name.
AttachmentArea::AttachmentArea(TFormQuillbrook& window, Notebook& notebook, Prompts& prompts, RollUpPanel* panel)
    : QObject(&window)
    , m_window(window)
    , m_notebook(notebook)
    , m_prompts(prompts)
    , m_panel(panel)
    , m_list(new AttachmentListView(panel))
{
    setObjectName(QStringLiteral("AttachmentArea"));
    m_list->setObjectName(QStringLiteral("ListViewFile"));
    m_panel->SetContent(m_list);
    BuildMenu();

    // Every callback body runs through Guard, so an exception is handled by the window instead of
    // escaping into Qt.
    m_list->onOpen = [this] { Guard([this] { ViewMenu_OpenClick(); }); };
    m_list->onEdited = [this](QListWidgetItem* item, QString& name) {
        // done becomes true only if ListViewFileEdited returns without an exception reaching
        // Guard.
        bool done = false;
        Guard([&] {
            ListViewFileEdited(item, name);
            done = true;
        });
        // A rename that failed keeps the name the item has now.
        if (!done)
            name = item->text();
    };
    m_list->onFilesDropped = [this](const QStringList& paths) {
        // The drop joins the files still waiting and is the next mouse move over the list:
        // taken now when a page is selected, left waiting otherwise.
        m_window.DropList += paths;
        Guard([this] { ListViewFileMouseMove(); });
    };
    // This callback is not guarded itself; the writing, which is what can fail, runs later under
    // Guard inside DragFiles.
    m_list->onDragOut = [this] { return DragData(); };
    m_list->onMouseMove = [this] { Guard([this] { ListViewFileMouseMove(); }); };
    m_list->onScrolled = [this] { Guard([this] { ViewMenu_LoadClick(); }); };
    // A resize of the panel asks for the rest (the list's own viewport changes size whenever
    // its scroll bar comes or goes, which must not).
    m_panel->installEventFilter(this);
    connect(m_list, &QListWidget::itemSelectionChanged, this, [this] { Guard([this] { ListViewFileSelectItem(); }); });
    // The enabled states are refreshed first, so the menu opens with current states. The point
    // arrives in viewport coordinates and is mapped to global coordinates.
    connect(m_list, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        Guard([this] { ViewMenuPopup(); });
        m_menu->exec(m_list->viewport()->mapToGlobal(at));
    });
    connect(&m_loader, &AttachmentLoader::ItemsLoaded, this, &AttachmentArea::OnItemsLoaded);
    connect(&m_loader, &AttachmentLoader::LoadEnded, this, &AttachmentArea::OnLoadEnded);
    UpdateViewMenu();
}

AttachmentArea::~AttachmentArea() = default;

bool AttachmentArea::eventFilter(QObject* watched, QEvent* event)
{
    // A resize of the panel asks for the next batch. The event is always passed on, so the panel
    // still handles its own resize.
    if (watched == m_panel && event->type() == QEvent::Resize)
        Guard([this] { ViewMenu_LoadClick(); });
    return QObject::eventFilter(watched, event);
}

// Each action is a child of m_list, which is how UpdateViewMenu finds it by object name. It is
// added both to the list, so its shortcut works there, and to the context menu.
QAction* AttachmentArea::AddAction(const char* name, const QString& caption, const char* shortcut,
                                   void (AttachmentArea::*handler)())
{
    auto* action = new QAction(caption, m_list);
    action->setObjectName(QString::fromLatin1(name));
    action->setShortcut(QKeySequence(QString::fromLatin1(shortcut)));
    // The list's keys: each acts for the list when it has the keyboard focus.
    action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    // The member handler is called through the pointer, inside Guard.
    connect(action, &QAction::triggered, this, [this, handler] { Guard([this, handler] { (this->*handler)(); }); });
    m_list->addAction(action);
    m_menu->addAction(action);
    return action;
}

void AttachmentArea::BuildMenu()
{
    m_menu = new QMenu(&m_window);
    m_menu->setObjectName(QStringLiteral("ViewMenu"));
    AddAction("ViewMenu_Open", QStringLiteral("打开(&F)"), "Ctrl+F", &AttachmentArea::ViewMenu_OpenClick);
    AddAction("ViewMenu_Add", QStringLiteral("添加(&G)"), "Ctrl+G", &AttachmentArea::ViewMenu_AddClick);
    AddAction("ViewMenu_Put", QStringLiteral("导出(&S)"), "Ctrl+S", &AttachmentArea::ViewMenu_PutClick);
    m_menu->addSeparator();
    AddAction("ViewMenu_All", QStringLiteral("全选(&A)"), "Ctrl+A", &AttachmentArea::ViewMenu_AllClick);
    AddAction("ViewMenu_Rename", QStringLiteral("重命名(&R)"), "F2", &AttachmentArea::ViewMenu_RenameClick);
    AddAction("ViewMenu_Del", QStringLiteral("删除(&D)"), "Del", &AttachmentArea::ViewMenu_DelClick);
    m_menu->addSeparator();
    AddAction("ViewMenu_Load", QStringLiteral("加载(&L)"), "Ctrl+L", &AttachmentArea::ViewMenu_LoadClick);
    // The mode action is built by hand because its handler belongs to the window, while AddAction
    // takes only AttachmentArea members. UpdateViewMenu never changes its enabled state.
    auto* mode = new QAction(QStringLiteral("编辑模式(&M)"), m_list);
    mode->setObjectName(QStringLiteral("ViewMenu_Mode"));
    mode->setShortcut(QKeySequence(QStringLiteral("F11")));
    mode->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    connect(mode, &QAction::triggered, this, [this] { Guard([this] { m_window.ViewMenu_ModeClick(); }); });
    m_list->addAction(mode);
    m_menu->addAction(mode);
}

void AttachmentArea::Guard(const std::function<void()>& body)
{
    m_window.Guarded(body);
}

bool AttachmentArea::HasSelectedPage() const
{
    // A page counts as selected only when the tree has a current item and the page name is not
    // empty.
    return m_window.m_treeView->currentItem() != nullptr && !m_window.CurrentPageName.isEmpty();
}

// The ids come back in list order, not in the order the items were selected.
QList<qint64> AttachmentArea::SelectedIds() const
{
    QList<qint64> ids;
    for (int i = 0; i < m_list->count(); ++i) {
        if (m_list->item(i)->isSelected())
            ids.append(AttachmentListView::IdOf(m_list->item(i)));
    }
    return ids;
}

void AttachmentArea::SetStatus(const QString& text)
{
    // An empty text leaves the caption as the title alone.
    m_panel->SetCaption(kAttachmentTitle + text);
}

void AttachmentArea::UpdateViewMenu()
{
    // For example, with two items selected, Open, Export and Delete are enabled and Rename is
    // disabled.
    const int selected = int(m_list->selectedItems().size());
    auto set = [this](const char* name, bool enabled) {
        // An action that cannot be found is skipped without notice.
        if (auto* action = m_list->findChild<QAction*>(QString::fromLatin1(name)))
            action->setEnabled(enabled);
    };
    set("ViewMenu_Open", selected > 0);
    set("ViewMenu_Put", selected > 0);
    set("ViewMenu_Del", selected > 0);
    set("ViewMenu_Add", !m_window.CurrentPageName.isEmpty() && m_notebook.IsOpen());
    set("ViewMenu_All", m_list->count() > 0);
    set("ViewMenu_Rename", selected == 1);
    if (auto* load = m_list->findChild<QAction*>(QStringLiteral("ViewMenu_Load"))) {
        // Hidden, its shortcut still works while there is something to load.
        load->setVisible(m_loader.HasMore());
        load->setEnabled(m_loader.HasMore());
    }
}

void AttachmentArea::ViewMenuPopup()
{
    UpdateViewMenu();
}

// --- the loader ---

void AttachmentArea::StartAttachmentLoader()
{
    // With no open notebook or no page, the call returns and the list is left as it is.
    if (!m_notebook.IsOpen() || m_window.CurrentPageName.isEmpty())
        return;
    // The path and password are handed over once per open notebook; NotebookClosed resets the
    // flag.
    if (!m_loaderHasNotebook) {
        m_loader.SetNotebook(m_notebook.Path(), m_notebook.Password());
        m_loaderHasNotebook = true;
    }
    // The old page's items and thumbnails are cleared before the load starts, so the two pages
    // never mix.
    m_list->clear();
    m_images.DropThumbnails();
    SetStatus({});
    // The size of the first batch is derived from the list's current width and height.
    m_loader.Start(m_window.CurrentPageName, AttachmentLoader::FirstBatchLimit(m_list->width(), m_list->height()));
    UpdateViewMenu();
}

void AttachmentArea::StopAttachmentLoader()
{
    m_loader.Stop();
    UpdateViewMenu();
}

void AttachmentArea::ViewMenu_LoadClick()
{
    // The load continues only when the loader is idle, something remains to load and a page is
    // shown. Repeated resize or scroll events during a running load are therefore ignored.
    if (m_loader.IsRunning() || !m_loader.HasMore() || !HasSelectedPage())
        return;
    m_loader.Continue();
    UpdateViewMenu();
}

void AttachmentArea::ClearPageView()
{
    m_loader.Stop();
    m_list->clear();
    m_images.DropThumbnails();
    SetStatus({});
    UpdateViewMenu();
}

void AttachmentArea::NotebookClosed()
{
    ClearPageView();
    // The loader is given an empty path and password, so it holds nothing of the closed notebook.
    m_loader.SetNotebook({}, {});
    m_loaderHasNotebook = false;
}

void AttachmentArea::OnItemsLoaded(const QList<AttachmentItem>& items)
{
    for (const AttachmentItem& item : items) {
        // A file added while the load was under way may be listed already.
        if (!m_list->ItemById(item.id))
            ViewFileItem(item);
    }
}

void AttachmentArea::OnLoadEnded(const QString& error)
{
    // For example, a total of 120 with 40 items in the list gives "总计：120  已加载：40". The count
    // includes any files the user added during the load.
    QString status = QStringLiteral("总计：%1  已加载：%2").arg(m_loader.Total()).arg(m_list->count());
    if (!error.isEmpty())
        status += QStringLiteral("  加载失败：") + error;
    SetStatus(status);
    UpdateViewMenu();
}

QIcon AttachmentArea::IconFor(const AttachmentItem& attachment)
{
    // Each thumbnail is appended to the image list, and the index it gets is used for the icon.
    // Without a thumbnail, the icon is chosen by the extension group of the name.
    if (!attachment.thumbnail.isNull())
        return m_images.Image(m_images.Append(attachment.thumbnail));
    return m_images.Icon(ExtensionGroup(attachment.name));
}

void AttachmentArea::ViewFileItem(const AttachmentItem& attachment)
{
    auto* item = new QListWidgetItem(IconFor(attachment), attachment.name);
    item->setData(kAttachmentIdRole, attachment.id);
    item->setData(kAttachmentInfoRole, attachment.info);
    item->setToolTip(attachment.name);
    // The item is made editable so that editItem works for the rename command, even though the
    // list has no edit triggers.
    item->setFlags(item->flags() | Qt::ItemIsEditable);
    m_list->addItem(item);
}

void AttachmentArea::AdjustListview()
{
    m_list->doItemsLayout();
}

// --- selection ---

void AttachmentArea::ListViewFileSelectItem()
{
    const QList<QListWidgetItem*> selected = m_list->selectedItems();
    // A single selection shows that item's info text; no selection or several selected clears the
    // status.
    SetStatus(selected.size() == 1 ? selected.first()->data(kAttachmentInfoRole).toString() : QString());
    UpdateViewMenu();
}

void AttachmentArea::ViewMenu_AllClick()
{
    m_list->selectAll();
    SetStatus(QStringLiteral("已选中：%1 个附件").arg(m_list->selectedItems().size()));
}

// --- adding ---

void AttachmentArea::ViewMenu_AddClick()
{
    if (!HasSelectedPage())
        return;
    const QStringList chosen = m_prompts.OpenFileNames(&m_window, QStringLiteral("选择文件"),
                                                       QStringLiteral("All files|*.*"), true);
    // An empty result, as from a cancelled dialog, adds nothing.
    if (!chosen.isEmpty())
        AddAttachmentFiles(chosen);
}

void AttachmentArea::AddAttachmentFiles(const QStringList& paths)
{
    if (!HasSelectedPage())
        return;
    // The called function runs onAdded for each stored file and onRefused for each refused one,
    // and returns the number stored, which the status then reports.
    const auto onAdded = [this](const AddedAttachment& added) {
        // The selection is cleared for each file, so after a batch only the last file added stays
        // selected.
        m_list->clearSelection();
        QListWidgetItem* item = m_list->ItemById(added.item.id);
        if (!item) {
            ViewFileItem(added.item);
            // ViewFileItem appends, so the new item is the last one in the list.
            item = m_list->item(m_list->count() - 1);
        } else {
            // The replaced file's item shows what is stored now.
            item->setData(kAttachmentInfoRole, added.item.info);
            if (!added.item.thumbnail.isNull())
                item->setIcon(IconFor(added.item));
        }
        item->setSelected(true);
        // NoUpdate moves the current item without changing the selection just made.
        m_list->setCurrentItem(item, QItemSelectionModel::NoUpdate);
        m_list->scrollToItem(item);
        m_list->setFocus();
        // The window paints between the files of a batch.
        WaitWithMessages(1);
    };
    const auto onRefused = [this](const QString& message) { m_prompts.ShowError(&m_window, message); };
    const int count = qbk::AddAttachmentFiles(m_notebook, m_window.CurrentPageName, paths, onAdded, onRefused);
    SetStatus(QStringLiteral("成功添加 %1 个附件").arg(count));
    UpdateViewMenu();
}

void AttachmentArea::ListViewFileMouseMove()
{
    // Without a shown page, dropped files stay in DropList for a later move.
    if (!HasSelectedPage())
        return;
    // A scroll bar value of 0 means the list is at the top, and no further batch is asked for
    // then.
    if (m_loader.HasMore() && m_list->verticalScrollBar()->value() != 0)
        ViewMenu_LoadClick();
    if (m_window.DropList.isEmpty())
        return;
    // DropList is emptied before the add starts, so files that arrive later form a new batch and
    // none is added twice.
    const QStringList dropped = std::exchange(m_window.DropList, QStringList());
    AddAttachmentFiles(dropped);
}

// --- writing out ---

QStringList AttachmentArea::PutFiles(const QString& folder, PutMode mode)
{
    const QList<qint64> ids = SelectedIds();
    // With nothing selected, nothing is written and the list returned is empty.
    if (ids.isEmpty())
        return {};
    // Only Write uses ordinary access; Open and Drag write into the temporary folder with
    // owner-only access.
    const FileAccess access = mode == PutMode::Write ? FileAccess::Ordinary : FileAccess::OwnerOnly;
    const QStringList written = qbk::PutFiles(m_notebook, m_window.CurrentPageName, ids, folder, access);
    if (mode == PutMode::Open) {
        for (const QString& path : written)
            m_prompts.OpenUrl(path);
    }
    return written;
}

void AttachmentArea::ViewMenu_OpenClick()
{
    if (m_list->selectedItems().isEmpty())
        return;
    // The temporary folder is created if needed before the files are written into it.
    m_window.TempFolderPath.Ensure();
    PutFiles(m_window.TempFolderPath.Path(), PutMode::Open);
}

void AttachmentArea::ViewMenu_PutClick()
{
    if (m_list->selectedItems().isEmpty())
        return;
    const QString folder = m_prompts.BrowseForFolder(&m_window, QStringLiteral("选择导出位置！"));
    // An empty folder means the user cancelled.
    if (!folder.isEmpty())
        PutFiles(folder, PutMode::Write);
}

QMimeData* AttachmentArea::DragData()
{
    // Nothing is written when the drag starts. If writing fails inside Guard, written stays empty
    // and the drag carries no URLs.
    return new DragFiles([this] {
        QStringList written;
        Guard([&] {
            m_window.TempFolderPath.Ensure();
            written = PutFiles(m_window.TempFolderPath.Path(), PutMode::Drag);
        });
        return written;
    });
}

// --- renaming and deleting ---

void AttachmentArea::ViewMenu_RenameClick()
{
    const QList<QListWidgetItem*> selected = m_list->selectedItems();
    if (selected.size() != 1)
        return;
    // The item is made current first so that the editor opens on it.
    m_list->setCurrentItem(selected.first(), QItemSelectionModel::NoUpdate);
    m_list->editItem(selected.first());
}

void AttachmentArea::ListViewFileEdited(QListWidgetItem* item, QString& name)
{
    // name is both input and output. It is reset to the item's present text, so a mismatch or a
    // refusal leaves the old name in place.
    const QString typed = name;
    // Whatever is stored (or nothing), the item shows the stored name.
    name = item->text();
    const QList<QListWidgetItem*> selected = m_list->selectedItems();
    // The rename applies only when the edited item is the single selected one.
    if (selected.size() != 1 || selected.first() != item)
        return;
    // The loader is stopped before the notebook is changed.
    StopAttachmentLoader();
    try {
        // The item takes the name that RenameAttachment returns, which can differ from the typed
        // text.
        name = RenameAttachment(m_notebook, m_window.CurrentPageName, AttachmentListView::IdOf(item), typed);
    } catch (const AttachmentRefused& refusal) {
        // A refusal is shown as a tip. Any other exception goes up to Guard in the onEdited
        // callback, where done stays false.
        m_prompts.ShowTip(&m_window, refusal.message());
    }
}

void AttachmentArea::ViewMenu_DelClick()
{
    const QList<qint64> ids = SelectedIds();
    if (ids.isEmpty())
        return;
    if (!m_prompts.AskOkCancel(&m_window, QStringLiteral("警告"), QStringLiteral("确定要删除当前选中的附件吗？"),
                               Prompts::Icon::Warning))
        return;
    // After confirmation, the loader is stopped before anything is deleted from the notebook.
    StopAttachmentLoader();
    DeleteAttachments(m_notebook, m_window.CurrentPageName, ids);
    // Deleting the items removes them from the list; the layout is then redone so no gaps are
    // left.
    qDeleteAll(m_list->selectedItems());
    AdjustListview();
    UpdateViewMenu();
}

} // namespace qbk
