#include "Core/Utils/SaveFileCommit.h"

#include <QSaveFile>

namespace velmora {

Result<void> SaveFileCommit::commit(QSaveFile &file)
{
    if (!file.flush()) {
        const QString reason = file.errorString();
        // commit() after cancelWriting() removes the temporary file and answers false.
        file.cancelWriting();
        static_cast<void>(file.commit());
        return Error::file(reason);
    }
    if (!file.commit())
        return Error::file(file.errorString());
    return {};
}

} // namespace velmora
