/* A stand-in tray host for the end-to-end tests: owns org.kde.StatusNotifierWatcher on the session
 * bus, as a desktop's notification area does, so tray icons count as shown. It keeps the list of
 * registered items (dropping an item when its owner leaves the bus), says a host is registered and
 * sends the watcher's signals. It draws nothing.
 *
 * Prints "ready" on standard output once it owns the name; exits 0 on SIGTERM or SIGINT, 1 when the
 * name is taken or lost. */
#include <gio/gio.h>
#include <glib-unix.h>
#include <stdio.h>
#include <string.h>

/* Everything runs as callbacks of one GLib main loop, which main starts after asking for the bus
   name. Once the bus is reached, the object is exported and the connection is kept for later
   signals; once the name is owned, the program reports itself ready. From then on, registrations
   add to the shared item list and owners leaving the bus remove from it, and both broadcast the
   change. Losing the name, failing to export the object or a termination signal ends the loop, and
   main cleans up and returns the exit code. */
#define WATCHER_NAME "org.kde.StatusNotifierWatcher"
#define WATCHER_PATH "/StatusNotifierWatcher"

/* bus_acquired exports the first and only interface described here. Both methods take exactly one
   string, so method_call can unpack the argument before it looks at the method name. */
static const char watcher_xml[] =
    "<node>"
    "  <interface name='org.kde.StatusNotifierWatcher'>"
    "    <property name='ProtocolVersion' type='i' access='read'/>"
    "    <property name='IsStatusNotifierHostRegistered' type='b' access='read'/>"
    "    <property name='RegisteredStatusNotifierItems' type='as' access='read'/>"
    "    <method name='RegisterStatusNotifierItem'><arg type='s' name='service' direction='in'/></method>"
    "    <method name='RegisterStatusNotifierHost'><arg type='s' name='service' direction='in'/></method>"
    "    <signal name='StatusNotifierItemRegistered'><arg type='s' name='service'/></signal>"
    "    <signal name='StatusNotifierItemUnregistered'><arg type='s' name='service'/></signal>"
    "    <signal name='StatusNotifierHostRegistered'/>"
    "    <signal name='StatusNotifierHostUnregistered'/>"
    "  </interface>"
    "</node>";

typedef struct {
  char *item;  /* "<bus name><object path>" */
  char *owner; /* the unique name that registered it */
  guint watch; /* the watch on the owner leaving the bus */
} Item;

/* The globals below need no lock because the callbacks that use them run on the main loop's
   thread. */
static GMainLoop *loop;
/* Borrowed from GDBus in bus_acquired and NULL before that, so nothing may emit earlier. */
static GDBusConnection *bus;
static GPtrArray *items; /* of Item* */
static int exit_code;

/* Runs as the free function of the items array, so removing an entry also cancels its watch. The
   zero check is needed because 0 is not a valid watch id. */
static void item_free(gpointer data) {
  Item *item = data;
  if (item->watch) g_bus_unwatch_name(item->watch);
  g_free(item->item);
  g_free(item->owner);
  g_free(item);
}

/* Broadcasts to every listener, as the destination is NULL. A floating args is consumed by the
   call; NULL means a signal without arguments. */
static void emit(const char *signal, GVariant *args) {
  g_dbus_connection_emit_signal(bus, NULL, WATCHER_PATH, WATCHER_NAME, signal, args, NULL);
}

/* Sends the whole current list rather than the difference, so call it after the array has been
   updated. The final NULL becomes the empty list of invalidated properties. */
static void items_changed(void) {
  GVariantBuilder changed, list;
  g_variant_builder_init(&list, G_VARIANT_TYPE("as"));
  for (guint i = 0; i < items->len; ++i) g_variant_builder_add(&list, "s", ((Item *)items->pdata[i])->item);
  g_variant_builder_init(&changed, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&changed, "{sv}", "RegisteredStatusNotifierItems", g_variant_builder_end(&list));
  g_dbus_connection_emit_signal(bus, NULL, WATCHER_PATH, "org.freedesktop.DBus.Properties", "PropertiesChanged",
                                g_variant_new("(sa{sv}as)", WATCHER_NAME, &changed, NULL), NULL);
}

/* The owner of one or more items left the bus: its items are gone. */
static void owner_vanished(GDBusConnection *connection, const char *name, gpointer data) {
  (void)connection;
  (void)data;
  /* Walks backwards because a removal shifts later entries down: with items 0 and 1 both owned by
     the leaver, going forwards would skip the second. */
  for (guint i = items->len; i-- > 0;) {
    Item *item = items->pdata[i];
    if (strcmp(item->owner, name) != 0) continue;
    /* Removing the entry frees its strings, so the name is copied first for the signal. */
    char *gone = g_strdup(item->item);
    g_ptr_array_remove_index(items, i);
    emit("StatusNotifierItemUnregistered", g_variant_new("(s)", gone));
    g_free(gone);
  }
  items_changed();
}

/* The stored name is the key for duplicates. From caller ":1.42", "/Tray" becomes ":1.42/Tray",
   while "org.example.App" becomes "org.example.App/StatusNotifierItem". In both cases the owner is
   the caller, whose departure removes the item. */
static void register_item(const char *sender, const char *service) {
  /* An object path names an item of the caller; a bus name names its default item path. */
  char *name = service[0] == '/' ? g_strconcat(sender, service, NULL)
                                 : g_strconcat(service, "/StatusNotifierItem", NULL);
  /* A repeated registration keeps the first entry and its owner and sends no signals; method_call
     still answers it with success. */
  for (guint i = 0; i < items->len; ++i) {
    if (strcmp(((Item *)items->pdata[i])->item, name) == 0) {
      g_free(name);
      return;
    }
  }
  Item *item = g_new0(Item, 1);
  /* The item takes over the string, which item_free releases later. */
  item->item = name;
  item->owner = g_strdup(sender);
  g_ptr_array_add(items, item);
  /* Each item has its own watch, even when one caller registers several. The first to report
     removes all of that caller's items, and with them the other watches. If the caller has already
     gone, GLib still reports the name as vanished, so the item does not linger. */
  item->watch = g_bus_watch_name_on_connection(bus, sender, G_BUS_NAME_WATCHER_FLAGS_NONE, NULL, owner_vanished,
                                               NULL, NULL);
  emit("StatusNotifierItemRegistered", g_variant_new("(s)", name));
  items_changed();
}

static void method_call(GDBusConnection *connection, const char *sender, const char *path, const char *interface,
                        const char *method, GVariant *parameters, GDBusMethodInvocation *invocation,
                        gpointer data) {
  (void)connection;
  (void)path;
  (void)interface;
  (void)data;
  const char *service = NULL;
  /* The "&" borrows the string from the parameters, so it must not be freed or used after the
     invocation is answered. */
  g_variant_get(parameters, "(&s)", &service);
  if (strcmp(method, "RegisterStatusNotifierItem") == 0) {
    register_item(sender, service);
  } else if (strcmp(method, "RegisterStatusNotifierHost") == 0) {
    /* The host's name is not stored; registering one only repeats the signal. */
    emit("StatusNotifierHostRegistered", NULL);
  } else {
    g_dbus_method_invocation_return_error(invocation, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD,
                                          "unknown method %s", method);
    /* The error reply already consumed the invocation, and a second reply must not follow. */
    return;
  }
  /* Sent after the signals, so these leave on the connection ahead of the reply. */
  g_dbus_method_invocation_return_value(invocation, NULL);
}

static GVariant *get_property(GDBusConnection *connection, const char *sender, const char *path,
                              const char *interface, const char *property, GError **error, gpointer data) {
  (void)connection;
  (void)sender;
  (void)path;
  (void)interface;
  (void)data;
  if (strcmp(property, "ProtocolVersion") == 0) return g_variant_new_int32(0);
  /* Constant, so an application that asks is told a host exists even if none has called
     RegisterStatusNotifierHost. */
  if (strcmp(property, "IsStatusNotifierHostRegistered") == 0) return g_variant_new_boolean(TRUE);
  if (strcmp(property, "RegisteredStatusNotifierItems") == 0) {
    GVariantBuilder list;
    g_variant_builder_init(&list, G_VARIANT_TYPE("as"));
    for (guint i = 0; i < items->len; ++i) g_variant_builder_add(&list, "s", ((Item *)items->pdata[i])->item);
    return g_variant_builder_end(&list);
  }
  /* GDBus requires the error to be set whenever NULL is returned here. */
  g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY, "unknown property %s", property);
  return NULL;
}

/* No setter is needed because each property in the XML is read-only. */
static const GDBusInterfaceVTable vtable = {method_call, get_property, NULL, {0}};

/* GDBus calls this before it requests the name, so the object is already in place when clients see
   the name appear. */
static void bus_acquired(GDBusConnection *connection, const char *name, gpointer data) {
  (void)name;
  GDBusNodeInfo *node = data;
  GError *error = NULL;
  bus = connection;
  if (!g_dbus_connection_register_object(connection, WATCHER_PATH, node->interfaces[0], &vtable, NULL, NULL,
                                         &error)) {
    fprintf(stderr, "tray host: %s\n", error->message);
    g_error_free(error);
    exit_code = 1;
    g_main_loop_quit(loop);
  }
}

/* The order matters: the name is owned before the signal goes out, and "ready" comes last. The
   flush is needed because standard output is buffered when it is a pipe, and a waiting reader
   would not see the line. */
static void name_acquired(GDBusConnection *connection, const char *name, gpointer data) {
  (void)connection;
  (void)name;
  (void)data;
  emit("StatusNotifierHostRegistered", NULL);
  printf("ready\n");
  fflush(stdout);
}

/* Also called when no bus connection could be made, in which case connection is NULL; only the
   name is used here. */
static void name_lost(GDBusConnection *connection, const char *name, gpointer data) {
  (void)connection;
  (void)data;
  fprintf(stderr, "tray host: the name %s is not ours\n", name);
  exit_code = 1;
  g_main_loop_quit(loop);
}

/* GLib runs this from the main loop, not inside the signal handler, so calling loop functions is
   allowed. It leaves exit_code as it was, normally 0. */
static gboolean stop(gpointer data) {
  (void)data;
  g_main_loop_quit(loop);
  return G_SOURCE_REMOVE;
}

int main(void) {
  GError *error = NULL;
  GDBusNodeInfo *node = g_dbus_node_info_new_for_xml(watcher_xml, &error);
  if (!node) {
    fprintf(stderr, "tray host: %s\n", error->message);
    return 1;
  }
  items = g_ptr_array_new_with_free_func(item_free);
  loop = g_main_loop_new(NULL, FALSE);
  g_unix_signal_add(SIGTERM, stop, NULL);
  g_unix_signal_add(SIGINT, stop, NULL);
  /* Without queueing, a name that is already taken leads straight to name_lost instead of a wait
     for it to become free. */
  guint owner = g_bus_own_name(G_BUS_TYPE_SESSION, WATCHER_NAME, G_BUS_NAME_OWNER_FLAGS_DO_NOT_QUEUE, bus_acquired,
                               name_acquired, name_lost, node, NULL);
  g_main_loop_run(loop);
  /* The name is given up first; freeing the array then cancels the remaining watches through
     item_free. The node must outlive the ownership request because bus_acquired receives it as its
     data. */
  g_bus_unown_name(owner);
  g_ptr_array_free(items, TRUE);
  g_dbus_node_info_unref(node);
  g_main_loop_unref(loop);
  return exit_code;
}
