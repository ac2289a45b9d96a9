#pragma once

#include "storage/Errors.h"

#include <QTemporaryDir>
#include <QString>

#include <gtest/gtest.h>

#include "../support/QtPrinters.h"

#include <csignal>
#include <sys/resource.h>

// A fresh folder per test, removed afterwards.
class TempDirTest : public ::testing::Test {
protected:
    QString PathOf(const QString& name) const { return m_dir.filePath(name); }
    QTemporaryDir m_dir;
};

// Runs fn and returns the message of the qbk::Error it throws; fails the test if none.
template <typename Fn>
QString ErrorMessageOf(Fn&& fn)
{
    try {
        fn();
    } catch (const qbk::Error& error) {
        return error.message();
    }
    ADD_FAILURE() << "expected an error";
    return {};
}

// Writes that would make a file larger than the limit fail while this lives, as they do on a
// full disk (the signal such a write raises is ignored).
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        std::signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &m_saved);
        rlimit limit = m_saved;
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit() { setrlimit(RLIMIT_FSIZE, &m_saved); }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit m_saved{};
};
