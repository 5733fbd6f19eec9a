#pragma once

#include "Core/Utils/Result.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <vector>

namespace velmora {

class DataFolder;
class DbQueue;

// A whole sample account written into a migrated database through the program's own record
// classes: colleagues (users and organisation members, with photos), markers, tags, projects
// with a sub-project, tasks with subtasks (statuses, author and performer terms, markers, tags,
// projects, check lists, comments, tracked time, a recurring task), task chats with text
// messages, files and a voice message, and a board with stages, cards and card chats. Texts are
// English.
//
// Deterministic: the same options give the same uids, texts and dates. Every record is new to
// the server (usn 0), so an upload list of the database carries all of it.
//
// Used by the screen tests and pictures (a few dozen tasks), the local server's demo account (a
// few hundred) and benchmarks (up to 100,000). One transaction: no row is written when it fails
// (bytes already written to the data folder stay; the folder is a test's or a scratch one).
//
// Thread: any thread outside a block of `queue`.
class FixtureAccount
{
public:
    struct Options
    {
        quint32 seed = 1;
        // Tasks in all, subtasks included; at least the dozen the named records need.
        int taskCount = 40;
        // The signed-in account: the row "current_user" and the author of most records.
        QString login = QStringLiteral("demo@velmora.example");
        QString displayName = QStringLiteral("Alex Morgan");
        // Terms, creation and message dates are spread around this wall-clock instant (a Monday
        // 09:00 by default, so pictures do not change with the day they are taken).
        QDateTime now = QDateTime(QDate(2026, 3, 2), QTime(9, 0), Qt::UTC);
        // When given, attachments and photos are also written there (File and UserPhoto rows
        // with their bytes), as after a download; without it only the link rows exist.
        const DataFolder *folder = nullptr;
    };

    // Bytes the account holds beside its records (attachments by file uid, photos by user uid).
    struct Blob
    {
        QString uid;
        QString fileName; // attachments only
        QByteArray data;
        qint32 version = 1;
        QString creatorEmail;
    };

    // The uids of the records screens and tests ask for, and what was written.
    struct Seeded
    {
        QString taskWithSubtasks; // four subtasks, the second with two of its own
        QStringList subtasks; // its direct subtasks, in order
        QString taskWithChat; // text messages, a picture, a document and a voice message
        QString voiceFile; // the voice message's file uid
        QString recurringTask; // weekly on Fridays
        QString trackedTask; // in work, with tracked and planned time
        QString assignedToMe; // by a colleague, unread
        QString project; // the project with the sub-project
        QString subProject;
        QString tag;
        QString marker;
        QString board;
        QStringList stages; // of the board, in order
        QString cardWithChat; // messages and a file
        QString coverCard; // a cover picture (its file on disk when a folder is given)
        QString unsortedCard; // on the board without a stage
        QString successCard; // archived as a success
        QString failCard; // archived as a failure
        QString subBoard; // a board inside the board
        QString readOnlyBoard; // a colleague's board the account only reads
        QString colleague; // a user with a photo
        QString colleagueLogin;

        int tasks = 0;
        int rootTasks = 0;
        int users = 0; // colleagues, the account's own row not counted
        int projects = 0;
        int tags = 0;
        int markers = 0;
        int cards = 0; // of every board
        int taskMessages = 0;
        int cardMessages = 0;
        int taskFiles = 0;
        int cardFiles = 0;

        std::vector<Blob> files;
        std::vector<Blob> photos;
        // The organisation's members, the account first: login and display name.
        QList<QPair<QString, QString>> employees;
    };

    static constexpr int kMinimumTasks = 12;

    // Writes the account into `queue`'s database (migrated, holding no account yet).
    static Result<Seeded> seed(DbQueue &queue, const Options &options);
};

} // namespace velmora
