#include "core/midi/MirroringDeviceCatalogue.h"

#include <algorithm>
#include <exception>

namespace quill
{

namespace
{
    class MirroredOutputPort final : public MidiOutputPort
    {
    public:
        MirroredOutputPort (std::unique_ptr<MidiOutputPort> chosenPort, std::vector<MidiOutputPort*> mirrorPorts)
            : chosen (std::move (chosenPort)), mirrors (std::move (mirrorPorts))
        {
        }

        void sendMessageNow (const MidiMessage& message) override
        {
            for (auto* mirror : mirrors)
            {
                try
                {
                    mirror->sendMessageNow (message);
                }
                catch (const std::exception&)
                {
                    // Nobody may be listening on the program's own port; the chosen output matters.
                }
            }

            chosen->sendMessageNow (message);
        }

        std::string getName() const override { return chosen->getName(); }
        std::string getIdentifier() const override { return chosen->getIdentifier(); }
        bool stillThere() const override { return chosen->stillThere(); }

    private:
        std::unique_ptr<MidiOutputPort> chosen;
        std::vector<MidiOutputPort*> mirrors;
    };
}

MirroringDeviceCatalogue::MirroringDeviceCatalogue (DeviceCatalogue& innerCatalogue, std::vector<MidiOutputPort*> mirrorPorts)
    : inner (innerCatalogue), mirrors (std::move (mirrorPorts))
{
    mirrors.erase (std::remove (mirrors.begin(), mirrors.end(), nullptr), mirrors.end());
}

std::unique_ptr<MidiOutputPort> MirroringDeviceCatalogue::openOutput (const std::string& identifier)
{
    auto opened = inner.openOutput (identifier);

    if (opened == nullptr)
        return opened;

    std::vector<MidiOutputPort*> used;
    const auto chosenIdentifier = opened->getIdentifier();

    for (auto* mirror : mirrors)
    {
        const auto own = mirror->getIdentifier();

        if (own.empty() || chosenIdentifier.compare (0, own.size(), own) != 0)
            used.push_back (mirror);
    }

    if (used.empty())
        return opened;

    return std::make_unique<MirroredOutputPort> (std::move (opened), std::move (used));
}

} // namespace quill
