#include "app/startup.h"

int main()
{
    pellarn::TApplication app;
    return pellarn::RunSetup(app);
}
