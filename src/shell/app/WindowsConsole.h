#pragma once

/** The standard streams of a window program on Windows, which the system starts without any. */
namespace WindowsConsole
{
    /** When standard output and standard error lead nowhere (not redirected), attaches to the
        console of the process that started this one, if any, and writes them there. Does nothing
        where a stream is already open (redirected to a file or a pipe, or under Wine from a
        terminal), nor on other systems. */
    void attachToParentConsole();
}
