// The instrument's fingering map: the table it plays copied from the map, and the change of map,
// which first ends what sounds under the old one.

#include "core/InstrumentParts.h"

namespace quill
{

void Instrument::buildFingeringTableAndCheck()
{
    fingeringTableState = mapState->table;

    for (const auto& checkLine : fingering::startupCheckLines (mapState, fingeringTable))
        notice (checkLine);
}

void Instrument::useFingeringMap (fingering::MapHandle map)
{
    if (map == nullptr)
        return;

    const HostEntry entry (*this);

    // The keys held now count as let go, as on a focus loss: read under the new groups they may
    // be another chord, and the next key event reads the key state afresh.
    if (! heldKeys.activeKeys().empty())
    {
        KeyPoll noKeysHeld;
        noKeysHeld.hasPeer = false;
        keyStateChanged (noKeysHeld);
    }

    if (devices.output() != nullptr && settings.midiActive)
        silenceEverything (SilenceReason::quietCleanup);

    mapState = std::move (map);
    groupsState = mapState->groups;
    fingeringTableState = mapState->table;
    resolverState = ResolverState {};
    notice ("Fingering map: " + mapState->name);
    panel.repaint(); // the panel's line names the map
}

std::optional<fingering::MapError> Instrument::useFingeringMapFile (std::string_view bytes, const std::string& fileName)
{
    auto reading = fingering::parseFingeringMap (bytes, fileName);

    if (! reading.ok())
    {
        notice ("Fingering map not loaded: " + reading.error.message());
        return reading.error;
    }

    useFingeringMap (std::move (reading.map));
    return std::nullopt;
}

} // namespace quill
