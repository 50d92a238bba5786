#include "TarvishCore/Platform/DesktopLibraries.h"

#include "TarvishCore/Platform/Linux/SessionBus.h"
#include "TarvishCore/Support/OwnEnvironment.h"

#include <atspi/atspi.h>
#include <gio/gio.h>
#include <libsecret/secret.h>

#include <initializer_list>

namespace tarvish::DesktopLibraries {

void prepare() {
    // GTK starts its bridge as it initialises, unless this says no.
    OwnEnvironment::set("NO_AT_BRIDGE", "1");
    for (GType type : {G_TYPE_DBUS_CONNECTION, G_TYPE_DBUS_PROXY, G_TYPE_DBUS_MESSAGE, G_TYPE_DBUS_METHOD_INVOCATION,
                       G_TYPE_CANCELLABLE, G_TYPE_TASK, SECRET_TYPE_SERVICE, SECRET_TYPE_COLLECTION, SECRET_TYPE_ITEM,
                       SECRET_TYPE_PROMPT, SECRET_TYPE_VALUE, ATSPI_TYPE_ACCESSIBLE, ATSPI_TYPE_APPLICATION,
                       ATSPI_TYPE_EVENT_LISTENER, ATSPI_TYPE_EVENT, ATSPI_TYPE_STATE_SET, ATSPI_TYPE_RANGE})
        g_type_ensure(type);
    // Qt's network information asks for it from the GUI thread; its first call loads GIO's modules.
    g_network_monitor_get_default();
    if (GDBusConnection* bus = SessionBus::connection()) g_object_unref(bus);
}

} // namespace tarvish::DesktopLibraries
