/*
 * Holds the single Meta instance that TagRem reports for its removal table.
 */
#include "Core/Records/TagRem.h"

namespace velmora {

const TagRem::Meta &TagRem::meta()
{
    static const Meta instance{};
    return instance;
}

} // namespace velmora
