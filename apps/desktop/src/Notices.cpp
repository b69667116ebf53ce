/*
 * Gives QML the Notices object held by the engine's Services.
 */
#include "Notices.h"

#include "Services.h"

Notices *Notices::create(QQmlEngine *engine, QJSEngine *)
{
    return &Services::of(engine)->notices();
}
