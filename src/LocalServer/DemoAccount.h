#pragma once

#include "Core/Utils/Result.h"
#include "Fixture/FixtureAccount.h"

#include <QString>

#include <functional>

namespace velmora {
class DbQueue;
}

namespace velmora::test {

class FakeSyncStore;

// The local server's demo account: the fixture account (a few hundred tasks by default)
// written into a scratch database through the program's records, then read back through the
// records' own upload lists, so the server holds exactly what a client would have uploaded, its
// attachments and photos included.
//
// It is a local demo account and its password no secret of the product: both are printed by
// the local server and written in the README.
class DemoAccount
{
public:
    static constexpr QLatin1String kLogin { "demo@velmora.example" };
    static constexpr QLatin1String kPassword { "demo-velmora" };
    static constexpr int kTasks = 300;

    // Adds the account to `store` and fills it. Fails (and the account may be half filled)
    // when the scratch database cannot be made or a record is refused by the store.
    static Result<FixtureAccount::Seeded> seed(FakeSyncStore &store, FixtureAccount::Options options);
    static Result<FixtureAccount::Seeded> seed(FakeSyncStore &store);
    // The same for an account of `options.login` with `password`; `addRecords` writes more
    // records into the scratch database after the fixture's, before they go to the store.
    static Result<FixtureAccount::Seeded> seed(FakeSyncStore &store,
        FixtureAccount::Options options, const QString &password,
        const std::function<Result<void>(DbQueue &)> &addRecords);
};

} // namespace velmora::test
