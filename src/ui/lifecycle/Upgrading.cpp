// The upgrade of 2.x notebooks: from the Help menu, or from opening one.
#include "ui/window/QuillbrookMain.h"

#include "notebook/Opening.h"
#include "notebook/Upgrade.h"
#include "storage/Errors.h"

#include <QFileInfo>

namespace qbk {

void TFormQuillbrook::Menu_UpdataClick()
{
    if (!FlushNotebook())
        return;
    const QStringList chosen = m_prompts.OpenFileNames(this, QStringLiteral("打开墨笺录数据文件"),
                                                       QStringLiteral("*.qbk files|*.qbk"), false);
    if (chosen.isEmpty() || !QFileInfo(chosen.first()).isFile())
        return;
    UpgradeNotebook(chosen.first(), QString());
}

void TFormQuillbrook::UpgradeNotebook(QString path, QString password)
{
    // Every call ends with the count at 0, so that it never outlives one upgrade; a nested
    // call's test below sees the count of the whole sequence.
    struct ResetAttempts {
        int& count;
        ~ResetAttempts() { count = 0; }
    } reset{LoginAttempts};

    if (OpensAsOlderNotebook(path, password)) {
        LoginAttempts = 0;
        const QString target = UpgradedFileName(path);
        ExistingTarget existing = ExistingTarget::Keep;
        if (QFileInfo::exists(target)) {
            if (!m_prompts.AskOkCancel(this, QStringLiteral("警告"),
                                       QStringLiteral("新数据文件“%1”已经存在，要用这次升级的结果替换它吗？").arg(target),
                                       Prompts::Icon::Warning))
                return;
            existing = ExistingTarget::Replace;
        }
        QString upgraded;
        try {
            upgraded = QbkUpdata(path, password, existing);
        } catch (const Error& error) {
            // Nothing was written; the open notebook stays open.
            m_prompts.ShowTip(this, QStringLiteral("升级失败，请检查源文件版本是否正确！\n") + error.message());
            return;
        }
        ConnectedData(upgraded, password);
        m_prompts.ShowTip(this, QStringLiteral("升级成功，新数据文件“") + upgraded + QStringLiteral("”！"));
        return;
    }

    // Asking for another password helps only when the password is what keeps the file closed.
    const OpenResult found = OpenNotebook(path, password, Access::ReadOnly);
    if (found.outcome == OpenResult::Outcome::Opened) {
        m_prompts.ShowTip(this, QStringLiteral("“%1”已经是新版本的数据文件，不需要升级。").arg(path));
        return;
    }
    if (found.outcome == OpenResult::Outcome::Refused && found.refusal != OpenRefusal::WrongPassword)
        throw Error(found.message);

    const std::optional<QString> typed = m_prompts.AskPassword(this, m_loginText);
    if (!typed)
        return;
    m_loginText = *typed;
    if (LoginAttempts > 4) {
        m_prompts.ShowTip(this, QStringLiteral("尝试次数过多！"));
        return;
    }
    ++LoginAttempts;
    UpgradeNotebook(path, *typed);
}

} // namespace qbk
