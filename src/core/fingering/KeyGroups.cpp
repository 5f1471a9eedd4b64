#include "KeyNames.h"

namespace quill
{

const KeyGroups& keyGroups()
{
    static const KeyGroups groups {};
    return groups;
}

} // namespace quill
