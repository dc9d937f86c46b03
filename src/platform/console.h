#pragma once
// The program's standard streams as the command line needs them: whether one is a terminal, where a
// progress line can be rewritten in place, and the console of the program that started the setup.

namespace pellarn {

enum class StandardStream
{
    Output,
    Error
};

// Whether the stream goes to a terminal (a console window on Windows) rather than a file or a pipe.
bool IsTerminal(StandardStream stream);

// Makes the standard streams reach the console of the program that started the setup, where the
// system gives a windowed program none of its own (Windows); elsewhere they already do.
void AttachParentConsole();

} // namespace pellarn
