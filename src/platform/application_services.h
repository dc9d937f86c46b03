#pragma once
// What the modules above the form layer need of the application object. The form layer's application
// implements it; tests put a recording one in its place.

#include <string>

namespace pellarn {

class ApplicationServices
{
  public:
    virtual ~ApplicationServices() = default;

    // The plain message box: the text, one OK button, the application title. Returns when it is
    // closed, or at once after a terminate request.
    virtual void ShowMessage(const std::string& text) = 0;

    // The terminate request: the program ends when control is back in the event loop.
    virtual void Terminate() = 0;
    virtual bool Terminated() const = 0;

    // The program file's path, Windows-style.
    virtual std::string ExeName() const = 0;
};

// The process's application services; nullptr until the application (or a test) sets them.
ApplicationServices* Services();
void SetServices(ApplicationServices* services);

} // namespace pellarn
