#pragma once

#include <QString>
#include <QDir>
#include <QTemporaryDir>

namespace velmora::test {

// A fresh folder per test, removed when the test ends.
class TempDir
{
public:
    TempDir() : m_dir(QDir::tempPath() + QStringLiteral("/velmora-test-XXXXXX")) {}
    QString path() const { return m_dir.path(); }
    QString filePath(const QString &name) const { return m_dir.filePath(name); }
    bool isValid() const { return m_dir.isValid(); }

private:
    QTemporaryDir m_dir;
};

} // namespace velmora::test
