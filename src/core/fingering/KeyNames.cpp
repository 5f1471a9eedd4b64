#include "KeyNames.h"

namespace quill
{

KeyName keyNameForCode (int) { return {}; }
KeyName keyNameForText (char32_t) { return {}; }
std::string keyList (const KeySet&) { return {}; }
bool isSubsetOf (const KeySet&, const KeySet&) { return false; }
KeySet keysIn (const KeySet&, const KeySet&) { return {}; }

} // namespace quill
