#pragma once

#include "EditsFixture.h"

#include <QJsonObject>

#include <functional>
#include <ostream>
#include <vector>

namespace velmora::test {

// One edit kind of one screen, played with a sync that stores a server change to the same record
// between the screen's read and its write. Each screen adds its rows in a file of its own here
// (TaskListRows.cpp, TaskPanelRows.cpp, ...) and lists them in SyncBetweenReadAndWriteTest.cpp.
//
//     arrange  stores the records and builds nothing else;
//     server   the server's change (a change document: SyncBetweenReadAndWrite::taskChange, or
//              one of the same shape for other records), to fields the edit does not change;
//     skip     when it lands: before the block `skip` blocks after the screen's edit begins
//              (0: the next block of any thread; a screen that read at display time and writes
//              in its first block. 1: a screen whose first block reads);
//     act      makes the screen, lets it read, arms the harness (arm(skip, server)) right before
//              the edit, edits through the screen and waits until the screen is idle;
//     check    expects both the user's change and the server's.
// The harness lands the change after the edit when the edit never let it in between. Each row
// fails when the screen reads in one block and writes what it read in a later one.
//
// A deletion's row lands the server's change (the whole record, as a sync brings it) right after
// the deletion's block, as in the reply to a sync whose body was read before the deletion: the
// deletion stands, and neither the database, the task cache nor the views get the record back.
struct SyncCase
{
    const char *name;
    std::function<void(EditsFixture &)> arrange;
    std::function<QJsonObject(EditsFixture &)> server;
    int skip = 0;
    std::function<void(EditsFixture &, const std::function<void()> &arm)> act;
    std::function<void(EditsFixture &)> check;
    // How the server's change arrives: boards and cards come only in a sync run's documents.
    SyncBetweenReadAndWrite::Arrives arrives = SyncBetweenReadAndWrite::Arrives::RealTime;
};

// Rows print as their names.
inline void PrintTo(const SyncCase &row, std::ostream *out)
{
    *out << row.name;
}

std::vector<SyncCase> taskListSyncCases();
std::vector<SyncCase> taskPanelSyncCases();
std::vector<SyncCase> boardSyncCases();
std::vector<SyncCase> chatSyncCases();
std::vector<SyncCase> plannerSyncCases();
std::vector<SyncCase> calendarSyncCases();
std::vector<SyncCase> editorSyncCases();

} // namespace velmora::test
