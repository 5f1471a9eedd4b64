#include "MirroringDeviceCatalogue.h"

#include <exception>

namespace quill
{

namespace
{
    class MirroredOutputPort final : public MidiOutputPort
    {
    public:
        MirroredOutputPort (std::unique_ptr<MidiOutputPort> chosenPort, MidiOutputPort& mirrorPort)
            : chosen (std::move (chosenPort)), mirror (mirrorPort)
        {
        }

        void sendMessageNow (const MidiMessage& message) override
        {
            try
            {
                mirror.sendMessageNow (message);
            }
            catch (const std::exception&)
            {
                // Nobody may be listening on the program's own port; the chosen output matters.
            }

            chosen->sendMessageNow (message);
        }

        std::string getName() const override { return chosen->getName(); }
        std::string getIdentifier() const override { return chosen->getIdentifier(); }

    private:
        std::unique_ptr<MidiOutputPort> chosen;
        MidiOutputPort& mirror;
    };
}

MirroringDeviceCatalogue::MirroringDeviceCatalogue (DeviceCatalogue& innerCatalogue, MidiOutputPort* mirrorPort)
    : inner (innerCatalogue), mirror (mirrorPort)
{
}

std::unique_ptr<MidiOutputPort> MirroringDeviceCatalogue::openOutput (const std::string& identifier)
{
    auto opened = inner.openOutput (identifier);

    if (opened == nullptr || mirror == nullptr)
        return opened;

    return std::make_unique<MirroredOutputPort> (std::move (opened), *mirror);
}

} // namespace quill
