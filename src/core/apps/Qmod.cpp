#include "core/apps/Qmod.h"

#include "core/apps/Apps.h"

#include <cstdio>

Qmod::~Qmod()
{
    if (app)
        app->callbacks = {};
}

int Qmod_Register(Qmod& module, const AppIdentity& identity, const AppCallbacks& callbacks)
{
    const int result = Apps_Register(identity.id, identity.name, identity.icon, true, &module.app);
    if (result < 0) {
        printf("Apps_Register: Failed to initialize App for %s. Errorocode: %i\r\n", identity.name, result);
        return -2;
    }
    module.app->callbacks = callbacks;
    module.app->started = false;
    return 0;
}
