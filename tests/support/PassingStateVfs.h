#pragma once

#include <QString>

#include <atomic>

namespace velmora::test {

// SQLite's file layer for part of a test: while it lives, the process's default file layer
// answers SQLITE_PROTOCOL to every lock of the write-ahead log's shared memory that the first
// `connections` connections to a database file named `fileName` ask for (what SQLite answers in
// the end while another program keeps changing that memory), and passes everything else on to
// the file layer it stands in for. Connections after those first ones are not touched.
//
// Thread: made and destroyed on one thread while no other thread opens a database (at most one
// lives at a time); the locks it answers may be asked for on any thread.
class PassingStateVfs
{
public:
    PassingStateVfs(QString fileName, int connections);
    ~PassingStateVfs();
    PassingStateVfs(const PassingStateVfs &) = delete;
    PassingStateVfs &operator=(const PassingStateVfs &) = delete;

    // The connections to the file opened so far.
    int connectionsOpened() const { return m_opened.load(); }

    // For the file layer: whether the connection being opened to `fileName` is one to answer.
    bool takesConnectionTo(const QString &fileName);

private:
    QString m_fileName;
    int m_connections;
    std::atomic<int> m_opened { 0 };
};

} // namespace velmora::test
