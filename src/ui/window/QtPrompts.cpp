/*
 * Implements Prompts with Qt's standard dialogs. Message and question boxes are built on the stack
 * and run modally. The save and open dialogs share m_lastFolder: each accepted choice stores the
 * chosen file's folder, so the next dialog starts there. ShowProgress returns a ProgressDialog
 * that stays hidden until progressDelay ms have passed since its creation. While it lives, its
 * CloseBlocker refuses close events for every other widget. The dialog shows, repaints and notices
 * Cancel only inside Update, so the work has to call Update regularly.
 */
#include "QtPrompts.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDialog>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QFileInfo>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QStringList>
#include <QUrl>
#include <QVBoxLayout>

namespace qbk {

namespace {

QMessageBox::Icon ToQt(Prompts::Icon icon)
{
    switch (icon) {
    case Prompts::Icon::Information: return QMessageBox::Information;
    case Prompts::Icon::Warning: return QMessageBox::Warning;
    case Prompts::Icon::Error: return QMessageBox::Critical;
    }
    // Reached only when icon holds a value outside the enum.
    return QMessageBox::NoIcon;
}

// Keeps every window but the progress dialog open while work is going on: closing the main
// window in the middle would close the notebook under the work.
class CloseBlocker : public QObject {
public:
    explicit CloseBlocker(QWidget* dialog)
        : m_dialog(dialog)
    {
        // An application-wide filter sees the events of every object. Qt removes it when the
        // blocker is destroyed together with its ProgressDialog.
        QApplication::instance()->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // Only the progress dialog itself may close, so that its close button and Esc can still
        // cancel. Close events for any other widget are ignored and consumed.
        if (event->type() == QEvent::Close && watched != m_dialog && watched->isWidgetType()) {
            event->ignore();
            return true;
        }
        return false;
    }

private:
    QWidget* m_dialog;
};

// The dialog appears only after the delay. Until then the window paints but takes no input;
// once the dialog is up it is modal, so the Cancel button is the only thing the user can
// press.
class ProgressDialog : public Progress {
public:
    // m_closeBlocker is initialised from m_dialog. This works only because m_dialog is declared,
    // and so initialised, before it.
    ProgressDialog(QWidget* parent, const QString& title, int delay)
        : m_dialog(new QDialog(parent))
        , m_delay(delay)
        , m_closeBlocker(m_dialog)
    {
        m_dialog->setObjectName(QStringLiteral("ProgressDialog"));
        m_dialog->setWindowTitle(title);
        // The dialog is application-modal, so once it is shown the rest of the program takes no
        // input and Cancel is all the user can press.
        m_dialog->setWindowModality(Qt::ApplicationModal);
        auto* layout = new QVBoxLayout(m_dialog);
        m_text = new QLabel(m_dialog);
        m_text->setObjectName(QStringLiteral("ProgressText"));
        m_text->setMinimumWidth(420);
        layout->addWidget(m_text);
        m_bar = new QProgressBar(m_dialog);
        m_bar->setObjectName(QStringLiteral("ProgressBar"));
        layout->addWidget(m_bar);
        auto* cancel = new QPushButton(QStringLiteral("取消"), m_dialog);
        cancel->setObjectName(QStringLiteral("ProgressCancel"));
        layout->addWidget(cancel, 0, Qt::AlignRight);
        QObject::connect(cancel, &QPushButton::clicked, m_dialog, &QDialog::reject);
        // Cancel, Esc and the window's close button all end up here.
        QObject::connect(m_dialog, &QDialog::rejected, m_dialog, [this] { m_cancelled = true; });
        // Both timers start now, so the delay counts from ShowProgress and not from the first
        // Update call.
        m_started.start();
        m_sinceEvents.start();
    }

    // The dialog has a parent, but it is deleted here so that it never outlives the work. The
    // blocker member is destroyed after this body runs, which removes its filter.
    ~ProgressDialog() override { delete m_dialog; }

    bool Update(qint64 done, qint64 total, const QString& text) override
    {
        // Events are handled every few hundredths of a second, not for every file.
        if (m_cancelled || m_sinceEvents.elapsed() < 30)
            return !m_cancelled;
        m_sinceEvents.restart();
        // Example: with a delay of 400, Update calls in the first 400 ms only pump events. The
        // first call at or after 400 ms shows the dialog.
        if (!m_dialog->isVisible() && m_started.elapsed() >= m_delay)
            m_dialog->show();
        if (m_dialog->isVisible()) {
            // A range of 0..0 makes the bar a busy indicator while the total is unknown. Otherwise
            // the value is per mille, with done clamped to total: 250 of 1000 gives 250, and 1500
            // of 1000 gives 1000.
            m_bar->setRange(0, total > 0 ? 1000 : 0);
            if (total > 0)
                m_bar->setValue(int(std::min<qint64>(done, total) * 1000 / total));
            // Long texts such as paths are cut in the middle to fit the label's current width.
            m_text->setText(m_text->fontMetrics().elidedText(text, Qt::ElideMiddle, m_text->width()));
        }
        // Before the dialog is shown, user input is held back so that clicks and keys cannot act
        // on the window under the work. Once it is shown, all events flow, and the modal dialog
        // blocks everything but itself.
        QApplication::processEvents(m_dialog->isVisible() ? QEventLoop::AllEvents : QEventLoop::ExcludeUserInputEvents);
        return !m_cancelled;
    }

private:
    QDialog* m_dialog;
    QLabel* m_text = nullptr;
    QProgressBar* m_bar = nullptr;
    const int m_delay;
    CloseBlocker m_closeBlocker;
    QElapsedTimer m_started;
    QElapsedTimer m_sinceEvents;
    bool m_cancelled = false;
};

} // namespace

// Parts are taken in pairs, and an odd last part is dropped. "Notes|*.qbk;*.txt|All|*" becomes
// "Notes (*.qbk *.txt);;All (*)". An empty filter gives a single part and so an empty result.
QString QtFileFilter(const QString& filter)
{
    const QStringList parts = filter.split(u'|');
    QStringList filters;
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        QString patterns = parts[i + 1];
        patterns.replace(u';', u' ');
        filters << QStringLiteral("%1 (%2)").arg(parts[i], patterns);
    }
    return filters.join(QStringLiteral(";;"));
}

void QtPrompts::ShowTip(QWidget* parent, const QString& text)
{
    ShowMessage(parent, QStringLiteral("墨笺录提示"), text, Icon::Information);
}

void QtPrompts::ShowMessage(QWidget* parent, const QString& caption, const QString& text, Icon icon)
{
    QMessageBox box(ToQt(icon), caption, text, QMessageBox::Ok, parent);
    box.exec();
}

void QtPrompts::ShowError(QWidget* parent, const QString& message)
{
    // The caption is the application's display name.
    ShowMessage(parent, QApplication::applicationDisplayName(), message, Icon::Error);
}

bool QtPrompts::AskOkCancel(QWidget* parent, const QString& caption, const QString& text, Icon icon)
{
    QMessageBox box(ToQt(icon), caption, text, QMessageBox::Ok | QMessageBox::Cancel, parent);
    return box.exec() == QMessageBox::Ok;
}

Prompts::Answer QtPrompts::AskKeepDiscardCancel(QWidget* parent, const QString& caption, const QString& text,
                                                const QString& keepCaption, Icon icon)
{
    // The box has only these three buttons. Enter picks keep, and Esc or the close button counts
    // as cancel. Anything other than keep or discard is reported as Cancel.
    QMessageBox box(ToQt(icon), caption, text, QMessageBox::NoButton, parent);
    QPushButton* keep = box.addButton(keepCaption, QMessageBox::AcceptRole);
    QPushButton* discard = box.addButton(QStringLiteral("放弃修改"), QMessageBox::DestructiveRole);
    QPushButton* cancel = box.addButton(QStringLiteral("取消"), QMessageBox::RejectRole);
    box.setDefaultButton(keep);
    box.setEscapeButton(cancel);
    box.exec();
    if (box.clickedButton() == keep)
        return Answer::Keep;
    return box.clickedButton() == discard ? Answer::Discard : Answer::Cancel;
}

std::optional<QString> QtPrompts::AskPassword(QWidget* parent, const QString& initial)
{
    QInputDialog dialog(parent);
    dialog.setWindowTitle(QStringLiteral("登陆"));
    dialog.setLabelText(QStringLiteral("请输入文件密码"));
    dialog.setTextEchoMode(QLineEdit::Password);
    dialog.setTextValue(initial);
    dialog.setOkButtonText(QStringLiteral("确定"));
    dialog.setCancelButtonText(QStringLiteral("取消"));
    // Cancel or closing gives nullopt. An accepted empty field gives an empty string, which
    // callers can tell apart from a cancel.
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    return dialog.textValue();
}

QString QtPrompts::SaveFileName(QWidget* parent, const QString& title, const QString& filter,
                                const QString& defaultSuffix, const QString& proposed)
{
    QFileDialog dialog(parent, title, m_lastFolder, QtFileFilter(filter));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    // The dialog asks no overwrite question, so an existing file can be chosen and the caller
    // decides what to do with it.
    dialog.setOption(QFileDialog::DontConfirmOverwrite);
    QString suffix = defaultSuffix;
    // The leading dot is dropped, so ".qbk" and "qbk" both end up as the default suffix "qbk".
    if (suffix.startsWith(u'.'))
        suffix.remove(0, 1);
    dialog.setDefaultSuffix(suffix);
    if (!proposed.isEmpty())
        dialog.selectFile(proposed);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    const QString chosen = dialog.selectedFiles().first();
    m_lastFolder = QFileInfo(chosen).absolutePath();
    return chosen;
}

QStringList QtPrompts::OpenFileNames(QWidget* parent, const QString& title, const QString& filter, bool multiple)
{
    QFileDialog dialog(parent, title, m_lastFolder, QtFileFilter(filter));
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    // Multiple choice asks for existing files. A single choice uses AnyFile mode, so the dialog
    // also accepts a name that is not on disk.
    dialog.setFileMode(multiple ? QFileDialog::ExistingFiles : QFileDialog::AnyFile);
    if (dialog.exec() != QDialog::Accepted)
        return {};
    const QStringList chosen = dialog.selectedFiles();
    if (!chosen.isEmpty())
        m_lastFolder = QFileInfo(chosen.first()).absolutePath();
    return chosen;
}

QString QtPrompts::BrowseForFolder(QWidget* parent, const QString& prompt)
{
    // This picker starts in m_lastFolder but does not update it. Cancel gives an empty string.
    return QFileDialog::getExistingDirectory(parent, prompt, m_lastFolder);
}

void QtPrompts::OpenUrl(const QString& url)
{
    // A path that exists is opened as a local file. Anything else goes through fromUserInput,
    // which adds a scheme to input that has none.
    const QUrl target = QFileInfo::exists(url) ? QUrl::fromLocalFile(url) : QUrl::fromUserInput(url);
    QDesktopServices::openUrl(target);
}

std::unique_ptr<Progress> QtPrompts::ShowProgress(QWidget* parent, const QString& title)
{
    // progressDelay is read at each call, so a change affects only dialogs made afterwards.
    return std::make_unique<ProgressDialog>(parent, title, progressDelay);
}

bool QtPrompts::ExecDialog(QDialog& dialog)
{
    return dialog.exec() == QDialog::Accepted;
}

} // namespace qbk
