#pragma once

#include <map>
#include <set>
#include <string>

namespace quill
{

/** A key name: "space" for the space bar, otherwise the key's character lower-cased, UTF-8. */
using KeyName = std::string;

/** An ordered set of key names. std::string compares bytes as unsigned char, which for UTF-8
    is the order of the characters' code points: digits and punctuation before letters,
    "space" between "s" and "t". */
using KeySet = std::set<KeyName>;

using FingeringTable = std::map<KeySet, int>;

/** Name of a key code reported down by the key-state poll: 32 gives "space", any other code the
    one-character string of that code, lower-cased. */
KeyName keyNameForCode (int keyCode);

/** Name of a key press's text character: the one-character string lower-cased, or "" when the
    press has no text character (0). The space bar is named by keyNameForCode (32). */
KeyName keyNameForText (char32_t textCharacter);

/** A key set as logged: each name followed by one blank. */
std::string keyList (const KeySet& keys);

/** True when every key of subset is in superset (true for an empty subset). */
bool isSubsetOf (const KeySet& subset, const KeySet& superset);

/** The keys of keys that are in group, in set order. */
KeySet keysIn (const KeySet& keys, const KeySet& group);

/** Builds a table from (key set, note) pairs; when a key set occurs twice the first wins. */
FingeringTable makeFingeringTable (std::initializer_list<std::pair<const KeySet, int>> entries);

/** The instrument's 120 fingerings. */
FingeringTable buildFingeringTable();

/** The eleven fixed key groups. */
struct KeyGroups
{
    KeySet leftHandKeySet;
    KeySet rightHandKeySet;
    KeySet leftTopRow, leftHomeRow, leftBottomRow;
    KeySet rightTopRow, rightHomeRow, rightBottomRow;
    KeySet globalOctaveKeys;
    KeySet tempOctaveUpKeys;
    KeySet tempOctaveDownKeys;

    /** A key that can be part of a fingering: not an octave key and not the Q-key hold switch. */
    bool isPlayingKey (const KeyName& key) const
    {
        return globalOctaveKeys.count (key) == 0 && tempOctaveUpKeys.count (key) == 0
            && tempOctaveDownKeys.count (key) == 0 && key != "q";
    }

    bool operator== (const KeyGroups&) const = default;
};

const KeyGroups& keyGroups();

} // namespace quill
