#pragma once

#include <QString>

namespace qbk {

// The per-run folder for copies of attachments that are opened or dragged out:
// $TMPDIR (or /tmp), "/~", and the first four characters of the page key of the time of
// day. It is created, owner-only, when first needed, and refused when something that is
// not a folder of ours stands at that name.
class TempFolder {
public:
    // The name for this run; nothing is created.
    static QString NameForNow();

    explicit TempFolder(QString path = NameForNow());

    const QString& Path() const { return m_path; }

    // Creates the folder with mode 0700 if needed; throws Error when the name is taken by
    // something we must not use.
    void Ensure() const;

    // Removes the folder and everything in it, if it is ours. Reports nothing.
    void Remove() const;

private:
    QString m_path;
};

} // namespace qbk
