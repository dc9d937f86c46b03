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
// A terminal takes "\r" and the sequence ESC "[K" (erase to the end of the line) to rewrite a line;
// a Windows console has them turned on here.
bool IsTerminal(StandardStream stream);

// Makes the standard streams reach the console of the program that started the setup, where the
// system gives a windowed program none of its own (Windows); elsewhere they already do. Streams that
// are already redirected to a file or a pipe stay so.
void AttachParentConsole();

} // namespace pellarn
