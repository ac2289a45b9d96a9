#pragma once

#include <QTemporaryDir>
#include <QString>

#include <gtest/gtest.h>

#include <ostream>

inline void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}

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
