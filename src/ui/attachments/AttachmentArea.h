#pragma once

#include "ui/attachments/ImageListExt.h"

#include "notebook/AttachmentLoader.h"
#include "notebook/Attachments.h"

#include <QObject>
#include <QStringList>

class QAction;
class QListWidgetItem;
class QMenu;
class QMimeData;

namespace qbk {

class AttachmentListView;
class Notebook;
class Prompts;
class RollUpPanel;
class TFormQuillbrook;

// What PutFiles does with the files it writes.
enum class PutMode {
    Open,    // into the temporary folder, then opened with the desktop's handler
    Write,   // into a folder the user chose
    Drag,    // into the temporary folder, for a drag out of the list
};

// The attachment panel below the editor: the list of the shown page's files, its menu, the
// background loader that fills it, and the panel caption that serves as its status line.
// It owns its widgets and state; the window reaches it through its own handlers.
class AttachmentArea : public QObject {
    Q_OBJECT
public:
    AttachmentArea(TFormQuillbrook& window, Notebook& notebook, Prompts& prompts, RollUpPanel* panel);
    ~AttachmentArea() override;

    // A fresh load of the shown page's list (the page switch, after the page is shown).
    void StartAttachmentLoader();
    // Stops a running load and waits until it has ended.
    void StopAttachmentLoader();
    // No page shown: the loader stopped, the list empty, the caption the title alone.
    void ClearPageView();
    // The notebook is closing or changing: the loader lets go of it as well.
    void NotebookClosed();

    // Adds the files as attachments of the shown page and reports the count.
    void AddAttachmentFiles(const QStringList& paths);
    // Writes the selected attachments into folder; returns the written paths.
    QStringList PutFiles(const QString& folder, PutMode mode);
    // Lays the items out on the grid again, from the top left.
    void AdjustListview();

    void ViewMenu_OpenClick();
    void ViewMenu_AddClick();
    void ViewMenu_PutClick();
    void ViewMenu_AllClick();
    void ViewMenu_RenameClick();
    void ViewMenu_DelClick();
    void ViewMenu_LoadClick();
    void ViewMenuPopup();
    void ListViewFileSelectItem();
    void ListViewFileEdited(QListWidgetItem* item, QString& name);
    void ListViewFileMouseMove();
    // The data of a drag out: the selected attachments, written into the temporary folder
    // when the receiver asks for them.
    QMimeData* DragData();

    const AttachmentLoader& Loader() const { return m_loader; }
    const ImageListExt& Images() const { return m_images; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void BuildMenu();
    QAction* AddAction(const char* name, const QString& caption, const char* shortcut, void (AttachmentArea::*handler)());
    void ViewFileItem(const AttachmentItem& attachment);
    QIcon IconFor(const AttachmentItem& attachment);
    void OnItemsLoaded(const QList<AttachmentItem>& items);
    void OnLoadEnded(const QString& error);
    // Enabled states follow what each command needs, whenever that changes, so a shortcut is
    // alive exactly when its command applies.
    void UpdateViewMenu();
    void SetStatus(const QString& text);
    bool HasSelectedPage() const;
    QList<qint64> SelectedIds() const;
    // Runs a handler body through the window's general error handler.
    void Guard(const std::function<void()>& body);

    TFormQuillbrook& m_window;
    Notebook& m_notebook;
    Prompts& m_prompts;
    RollUpPanel* m_panel;
    AttachmentListView* m_list;
    QMenu* m_menu = nullptr;
    ImageListExt m_images;
    AttachmentLoader m_loader;
    // Whether the loader has the open notebook's path and password.
    bool m_loaderHasNotebook = false;
};

} // namespace qbk
