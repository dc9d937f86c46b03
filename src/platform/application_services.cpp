/*
 * Keeps one process-wide pointer that SetServices replaces without deleting the previous object.
 */
#include "platform/application_services.h"

namespace pellarn {
namespace {
ApplicationServices* current = nullptr;
}

ApplicationServices* Services()
{
    return current;
}
void SetServices(ApplicationServices* services)
{
    current = services;
}

} // namespace pellarn
