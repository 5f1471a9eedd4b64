// The process entry: the command line and the display check, then the application object and
// its one window.

#include "shell/app/CommandLine.h"
#include "shell/app/DesktopScale.h"
#include "shell/app/DisplayCheck.h"
#include "shell/app/EndOnDisplayLoss.h"
#include "shell/app/FixedSizeWindow.h"
#include "shell/app/MapChoice.h"
#include "shell/app/MessageLoop.h"
#include "shell/app/QuitOnSignal.h"
#include "shell/app/RunOptions.h"
#include "shell/app/WindowsConsole.h"
#include "shell/input/XEventQueueWatch.h"
#include "shell/main_component/MainComponent.h"
#include "shell/ui/OrbitronTypefaces.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <exception>
#include <iostream>
#include <memory>
#include <string>

namespace
{
    /** Set by main() from the command line before JUCE creates the application object, which
        JUCE makes through a factory without arguments. */
    RunOptions runOptionsFromCommandLine;
}

class Quillhorn1StandaloneApplication final : public juce::JUCEApplication
{
public:
    Quillhorn1StandaloneApplication() = default;

    const juce::String getApplicationName() override    { return "quillhorn1"; }
    const juce::String getApplicationVersion() override { return "1.0.0"; }
    bool moreThanOneInstanceAllowed() override          { return true; }

    void initialise (const juce::String&) override
    {
        // The resolving look and feel must be the default before any font is asked for by name.
        // Ctrl-C, kill and a closed session quit like the close button, so the main
        // component's cleanup ends every sounding note before the MIDI output closes.
        quitOnSignal = std::make_unique<QuitOnSignal> ([this] (const char* signalName)
        {
            log.writeLine (std::string ("Quit requested by ") + signalName);
            systemRequestedQuit();
        });

        // Every key event reaches the window as soon as the message loop is free, even one that
        // JUCE's own X requests read into Xlib's queue outside its handler.
        xEventQueueWatch = std::make_unique<XEventQueueWatch>();

        // The end of the display (a session ending, the X server killed) ends every note too.
        endOnDisplayLoss = std::make_unique<EndOnDisplayLoss>();

        OrbitronTypefaces::install();
        registerFontsAtStartup();

        // Drawn at the desktop's scale: a 2x desktop gets a 1200 by 800 window.
        if (const auto scale = DesktopScale::apply(); scale.scale != 1.0)
            log.writeLine ("Window scale: " + juce::String (scale.scale).toStdString() + " (from " + scale.source + ")");

        mainWindow = std::make_unique<MainWindow> (getApplicationName(), runOptionsFromCommandLine);
    }

    void shutdown() override
    {
        mainWindow = nullptr;
        OrbitronTypefaces::uninstall();
        endOnDisplayLoss = nullptr;
        xEventQueueWatch = nullptr;
        quitOnSignal = nullptr;
    }

    void anotherInstanceStarted (const juce::String&) override {}

    void systemRequestedQuit() override
    {
        quit();
    }

    //==============================================================================
    /** The one top-level window: native title bar, fixed size, the main component as content. */
    class MainWindow final : public juce::DocumentWindow
    {
    public:
        MainWindow (const juce::String& name, const RunOptions& runOptions)
            : DocumentWindow (name,
                              juce::LookAndFeel::getDefaultLookAndFeel()
                                  .findColour (juce::ResizableWindow::backgroundColourId),
                              DocumentWindow::allButtons)
        {
            setUsingNativeTitleBar (true);

            // The keys belong to the main component. A window that wanted them itself would
            // take them whenever it gets the window system's focus back without JUCE knowing
            // who had them last (after a dialog closed, say), and the keys would play nothing.
            setWantsKeyboardFocus (false);

            mainComponent = new MainComponent (runOptions);
            setContentOwned (mainComponent, true);

            setResizable (false, false);
            centreWithSize (getWidth(), getHeight());
            setVisible (true);
            FixedSizeWindow::pinSizeHints (*this);

            // Keys should reach the instrument without a click. The window may be closed before
            // the delay is up, so the call goes through a pointer that notices the deletion.
            juce::Timer::callAfterDelay (300, [target = juce::Component::SafePointer<MainComponent> (mainComponent)]
            {
                if (auto* component = target.getComponent())
                    component->grabKeyboardFocus();
            });
        }

        void closeButtonPressed() override
        {
            juce::JUCEApplication::getInstance()->systemRequestedQuit();
        }

    private:
        MainComponent* mainComponent = nullptr; // owned by the window as its content

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MainWindow)
    };

private:
    /** Registers the embedded Orbitron faces and makes Orbitron the default sans-serif face.
        A failure is logged and start-up goes on with whatever face the look and feel finds. */
    void registerFontsAtStartup()
    {
        log.writeLine ("Registering fonts at application startup...");

        try
        {
            if (auto regular = OrbitronTypefaces::createFromEmbedded (false))
            {
                OrbitronTypefaces::setDefaultSansSerifTypefaceName ("Orbitron");
                log.writeLine ("- Orbitron Regular font registered at startup");

                if (auto bold = OrbitronTypefaces::createFromEmbedded (true))
                    log.writeLine ("- Orbitron Bold font registered at startup");
            }
        }
        catch (const std::exception& e)
        {
            log.writeLine (std::string ("ERROR registering fonts at startup: ") + e.what());
        }
    }

    quill::StdoutLogSink log;
    std::unique_ptr<QuitOnSignal> quitOnSignal;
    std::unique_ptr<XEventQueueWatch> xEventQueueWatch;
    std::unique_ptr<EndOnDisplayLoss> endOnDisplayLoss;
    std::unique_ptr<MainWindow> mainWindow;
};

JUCE_CREATE_APPLICATION_DEFINE (Quillhorn1StandaloneApplication)

#if JUCE_LINUX || JUCE_BSD
namespace juce
{
    // The command line as JUCE keeps it (defined in juce_core, not in its public headers).
    extern const char* const* juce_argv;
    extern int juce_argc;
}
#endif

// The options and the display are dealt with before JUCE starts anything: an option only prints,
// and a missing display ends the process before any MIDI device is opened.
int main (int argc, char* argv[])
{
   #if JUCE_WINDOWS
    // A window program started from a console has no standard output of its own (unless it was
    // redirected): the log and --help are written to the console it was started from.
    WindowsConsole::attachToParentConsole();
   #endif

    auto arguments = commandLineArguments (argc, argv);

   #if JUCE_MAC
    // The Finder may add a process serial number argument of its own.
    std::erase_if (arguments, [] (const std::string& argument) { return argument.rfind ("-psn_", 0) == 0; });
   #endif

    const auto outcome = quillhorn1CommandLine().read (arguments);
    std::cout << outcome.standardOutput << std::flush;
    std::cerr << outcome.standardError << std::flush;

    if (! outcome.openWindow)
        return outcome.exitStatus;

    runOptionsFromCommandLine.quietLog = outcome.quietLog;
    runOptionsFromCommandLine.breathSource = quill::breathSourceNamed (outcome.breath).value_or (quill::BreathSource::off);
    runOptionsFromCommandLine.keyReading = keyReadingNamed (outcome.keys).value_or (KeyReading::character);

    // A map named on the command line is read now: a map that cannot be played ends the start
    // with its reason, as a wrong command line does.
    if (! outcome.map.empty())
    {
        auto choice = MapChoice::named (outcome.map);

        if (choice.map == nullptr)
        {
            std::cerr << "quillhorn1: " << choice.error << std::endl;
            return CommandLine::usageErrorStatus;
        }

        runOptionsFromCommandLine.fingeringMap = std::move (choice.map);
    }
    runOptionsFromCommandLine.voice = outcome.voice == "modelled" ? RunOptions::Voice::modelled : RunOptions::Voice::sampled;

    if (const auto problem = DisplayCheck::problemOpeningDisplay(); ! problem.empty())
    {
        std::cerr << problem << std::endl;
        return DisplayCheck::noDisplayStatus;
    }

    juce::JUCEApplicationBase::createInstance = &juce_CreateApplication;

   #if JUCE_LINUX || JUCE_BSD
    // What JUCEApplicationBase::main does there, with the application's own message loop.
    juce::juce_argc = argc;
    juce::juce_argv = argv;

    juce::ScopedJuceInitialiser_GUI libraryInitialiser;
    const std::unique_ptr<juce::JUCEApplicationBase> app (juce_CreateApplication());

    if (! app->initialiseApp())
        return app->shutdownApp();

    MessageLoop::runUntilQuit();
    return app->shutdownApp();
   #elif JUCE_WINDOWS
    // JUCE reads the command line from the system there.
    return juce::JUCEApplicationBase::main();
   #else
    return juce::JUCEApplicationBase::main (argc, const_cast<const char**> (argv));
   #endif
}
