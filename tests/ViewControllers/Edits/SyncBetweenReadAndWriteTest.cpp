/*
 * Collects the rows of every screen into one list and runs each as a parameterized case on
 * EditsFixture. A case arranges its records, builds the server document, acts with a callback that
 * arms the harness, requires the change to have landed, and then checks.
 */
#include "SyncBetweenRows.h"

namespace velmora::test {
namespace {

std::vector<SyncCase> allSyncCases()
{
    std::vector<SyncCase> all;
    // Suites are visited in this order, and each row is moved into the combined list, which fixes
    // the parameter order.
    for (std::vector<SyncCase> (*rows)() : { &taskListSyncCases, &taskPanelSyncCases,
             &boardSyncCases, &chatSyncCases, &plannerSyncCases, &calendarSyncCases,
             &editorSyncCases })
        for (SyncCase &row : rows())
            all.push_back(std::move(row));
    return all;
}

class SyncBetweenEdits : public EditsFixture, public ::testing::WithParamInterface<SyncCase>
{
};

// The user's edit and the server's change to the record's other fields are both kept.
TEST_P(SyncBetweenEdits, BothChangesAreKept)
{
    const SyncCase &row = GetParam();
    row.arrange(*this);
    const QJsonObject document = row.server(*this);
    // The document is copied into the callback and the row is taken by reference; acts call it
    // between their read and their write.
    row.act(*this, [this, &row, document] {
        sync->arm(row.skip, document, SyncBetweenReadAndWrite::Blocks::OfWorkers, row.arrives);
    });
    ASSERT_TRUE(sync->landIfPending()) << "the server's change was not applied";
    row.check(*this);
}

// Characters other than letters and digits become underscores, so "planner: a block" becomes
// "planner__a_block", a name gtest accepts.
INSTANTIATE_TEST_SUITE_P(EveryEditKind, SyncBetweenEdits, ::testing::ValuesIn(allSyncCases()),
    [](const ::testing::TestParamInfo<SyncCase> &info) {
        QString name = QString::fromLatin1(info.param.name);
        for (QChar &c : name)
            if (!c.isLetterOrNumber())
                c = QLatin1Char('_');
        return name.toStdString();
    });

} // namespace
} // namespace velmora::test
