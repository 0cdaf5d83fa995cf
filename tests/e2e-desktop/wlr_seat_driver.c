/* Test only: a pointer and a keyboard for a headless wlroots compositor and a reader of its
 * task list.
 *
 * A headless sway has no input device until a client offers one. This attaches a virtual
 * pointer (zwlr_virtual_pointer_v1) and keyboard (zwp_virtual_keyboard_v1, US layout), and
 * reads the foreign toplevel list
 * (zwlr_foreign_toplevel_manager_v1), which is what a task bar shows. Commands on standard input,
 * one per line, each answered with a line once the compositor has seen it:
 *   move X Y            pointer to X,Y in the output's pixels
 *   button CODE 1|0     press or release (272 left, 273 right, 274 middle)
 *   key CODE            press and release a key by its evdev code (1 Escape, 108 Down)
 *   toplevels           one "toplevel<TAB>app_id<TAB>title" line per task, then "end"
 * The interface tables are written out here, since Debian ships no XML for these protocols. */
#define _GNU_SOURCE
#include <wayland-client.h>
#include <xkbcommon/xkbcommon.h>

#include <sys/mman.h>
#include <unistd.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

/* Turns text commands into Wayland requests and compositor events into text, with hand-written
   interface tables in place of generated stubs. The first roundtrip in main runs on_global, which
   binds the globals into the file's static pointers. The pointer and keyboard are then created
   from those pointers, and the command loop sends requests by bare opcode. Toplevel events fill a
   linked list through the listeners, but only while a roundtrip dispatches them, so the list is as
   fresh as the last roundtrip. Everything runs on one thread, so the statics need no locking. */
extern const struct wl_interface wl_seat_interface;
extern const struct wl_interface wl_output_interface;
extern const struct wl_interface wl_surface_interface;

/* Declared ahead of their definitions because the type arrays below need their addresses, while
   the full definitions in turn need the message tables. */
static const struct wl_interface virtual_pointer_interface;
static const struct wl_interface toplevel_handle_interface;

/* One entry per argument of the signature, in the same order: "?on" is a nullable seat object,
   then the new pointer's id. */
static const struct wl_interface* manager_create_types[] = {&wl_seat_interface,
                                                            &virtual_pointer_interface};
static const struct wl_interface* manager_create_output_types[] = {
    &wl_seat_interface, &wl_output_interface, &virtual_pointer_interface};
/* A message's position is its opcode on the wire, so entries must not be reordered or left out,
   even the ones never sent. In a signature, a leading number is the version that introduced the
   message and ? marks the next argument as nullable. */
static const struct wl_message virtual_pointer_manager_requests[] = {
    {"create_virtual_pointer", "?on", manager_create_types},
    {"destroy", "", NULL},
    {"create_virtual_pointer_with_output", "2?o?on", manager_create_output_types},
};
/* The fields are name, version, request count, requests, event count and events. The counts are
   written by hand and must follow the tables. */
static const struct wl_interface virtual_pointer_manager_interface = {
    "zwlr_virtual_pointer_manager_v1", 2, 3, virtual_pointer_manager_requests, 0, NULL};

/* Shared by messages whose arguments carry no interface. It needs at least as many entries as the
   longest signature using it, which is the five of motion_absolute. */
static const struct wl_interface* no_types[] = {NULL, NULL, NULL, NULL, NULL};
/* main sends motion_absolute as 1, button as 2 and frame as 4, counted from zero in this table. */
static const struct wl_message virtual_pointer_requests[] = {
    {"motion", "uff", no_types},   {"motion_absolute", "uuuuu", no_types},
    {"button", "uuu", no_types},   {"axis", "uuf", no_types},
    {"frame", "", no_types},       {"axis_source", "u", no_types},
    {"axis_stop", "uu", no_types}, {"axis_discrete", "uufi", no_types},
    {"destroy", "", no_types},
};
static const struct wl_interface virtual_pointer_interface = {"zwlr_virtual_pointer_v1", 2, 9,
                                                              virtual_pointer_requests,  0, NULL};

static const struct wl_interface virtual_keyboard_interface;
static const struct wl_interface* keyboard_create_types[] = {&wl_seat_interface,
                                                             &virtual_keyboard_interface};
static const struct wl_message virtual_keyboard_manager_requests[] = {
    {"create_virtual_keyboard", "on", keyboard_create_types},
};
static const struct wl_interface virtual_keyboard_manager_interface = {
    "zwp_virtual_keyboard_manager_v1", 1, 1, virtual_keyboard_manager_requests, 0, NULL};
/* Here keymap is opcode 0 and key is opcode 1; the h in "uhu" is a file descriptor, passed beside
   the message rather than in it. */
static const struct wl_message virtual_keyboard_requests[] = {
    {"keymap", "uhu", no_types},
    {"key", "uuu", no_types},
    {"modifiers", "uuuu", no_types},
    {"destroy", "", no_types},
};
static const struct wl_interface virtual_keyboard_interface = {
    "zwp_virtual_keyboard_v1", 1, 4, virtual_keyboard_requests, 0, NULL};

static const struct wl_interface* toplevel_types[] = {&toplevel_handle_interface};
static const struct wl_message toplevel_manager_requests[] = {{"stop", "", NULL}};
static const struct wl_message toplevel_manager_events[] = {
    {"toplevel", "n", toplevel_types},
    {"finished", "", NULL},
};
static const struct wl_interface toplevel_manager_interface = {
    "zwlr_foreign_toplevel_manager_v1", 3, 1,
    toplevel_manager_requests,          2, toplevel_manager_events};

static const struct wl_interface* output_types[] = {&wl_output_interface};
static const struct wl_interface* seat_types[] = {&wl_seat_interface};
static const struct wl_interface* rectangle_types[] = {&wl_surface_interface, NULL, NULL, NULL,
                                                       NULL};
static const struct wl_interface* parent_types[] = {&toplevel_handle_interface};
static const struct wl_message toplevel_handle_requests[] = {
    {"set_maximized", "", NULL},
    {"unset_maximized", "", NULL},
    {"set_minimized", "", NULL},
    {"unset_minimized", "", NULL},
    {"activate", "o", seat_types},
    {"close", "", NULL},
    {"set_rectangle", "oiiii", rectangle_types},
    {"destroy", "", NULL},
    {"set_fullscreen", "2?o", output_types},
    {"unset_fullscreen", "2", NULL},
};
/* The order here fixes which slot of handle_listener receives an event: title is 0, closed is 6,
   parent is 7. */
static const struct wl_message toplevel_handle_events[] = {
    {"title", "s", no_types},
    {"app_id", "s", no_types},
    {"output_enter", "o", output_types},
    {"output_leave", "o", output_types},
    {"state", "a", no_types},
    {"done", "", no_types},
    {"closed", "", no_types},
    {"parent", "3?o", parent_types},
};
static const struct wl_interface toplevel_handle_interface = {
    "zwlr_foreign_toplevel_handle_v1", 3, 10, toplevel_handle_requests, 8, toplevel_handle_events};

/* One node per announced window, also the listener data of its handle. Nodes stay in the list
   after the window closes, so readers must check closed. */
struct toplevel
{
    struct wl_proxy* handle;
    /* The size must match the limit written into copy_text. Text is empty until the first event,
       since the node comes from calloc. */
    char title[256];
    char app_id[256];
    int closed;
    struct toplevel* next;
};

static struct wl_seat* seat;
static struct wl_proxy* pointer_manager;
static struct wl_proxy* toplevel_manager;
static struct wl_proxy* keyboard_manager;
static struct toplevel* toplevels;

/* Cuts the text to 255 bytes plus the terminator and stores NULL as an empty string. The
   destination must hold 256 bytes, as the function cannot check it. */
static void copy_text(char* to, const char* from)
{
    snprintf(to, 256, "%s", from ? from : "");
}

static void on_title(void* data, struct wl_proxy* handle, const char* title)
{
    (void)handle;
    copy_text(((struct toplevel*)data)->title, title);
}

static void on_app_id(void* data, struct wl_proxy* handle, const char* app_id)
{
    (void)handle;
    copy_text(((struct toplevel*)data)->app_id, app_id);
}

/* Serves both output_enter and output_leave. Events that don't matter still need a handler,
   because libwayland aborts on a NULL slot in a listener. */
static void on_output(void* data, struct wl_proxy* handle, struct wl_output* output)
{
    (void)data, (void)handle, (void)output;
}

static void on_state(void* data, struct wl_proxy* handle, struct wl_array* state)
{
    (void)data, (void)handle, (void)state;
}

static void on_done(void* data, struct wl_proxy* handle)
{
    (void)data, (void)handle;
}

static void on_closed(void* data, struct wl_proxy* handle)
{
    (void)handle;
    ((struct toplevel*)data)->closed = 1;
}

static void on_parent(void* data, struct wl_proxy* handle, struct wl_proxy* parent)
{
    (void)data, (void)handle, (void)parent;
}

/* libwayland treats this struct as a plain array of function pointers indexed by event opcode, so
   the members must keep the order of toplevel_handle_events and their parameters must match its
   signatures. */
static const struct
{
    void (*title)(void*, struct wl_proxy*, const char*);
    void (*app_id)(void*, struct wl_proxy*, const char*);
    void (*output_enter)(void*, struct wl_proxy*, struct wl_output*);
    void (*output_leave)(void*, struct wl_proxy*, struct wl_output*);
    void (*state)(void*, struct wl_proxy*, struct wl_array*);
    void (*done)(void*, struct wl_proxy*);
    void (*closed)(void*, struct wl_proxy*);
    void (*parent)(void*, struct wl_proxy*, struct wl_proxy*);
} handle_listener = {on_title, on_app_id, on_output, on_output,
                     on_state, on_done,   on_closed, on_parent};

/* libwayland has already created the handle's proxy from the "n" argument when this runs. New
   nodes go to the front, so the listing shows the newest window first. */
static void on_toplevel(void* data, struct wl_proxy* manager, struct wl_proxy* handle)
{
    (void)data, (void)manager;
    struct toplevel* entry = calloc(1, sizeof *entry);
    if (!entry)
        abort();
    entry->handle = handle;
    entry->next = toplevels;
    toplevels = entry;
    /* Attached before returning, since the title and app_id events follow at once and events for a
       proxy without a listener are dropped. */
    wl_proxy_add_listener(handle, (void (**)(void)) & handle_listener, entry);
}

static void on_finished(void* data, struct wl_proxy* manager)
{
    (void)data, (void)manager;
}

static const struct
{
    void (*toplevel)(void*, struct wl_proxy*, struct wl_proxy*);
    void (*finished)(void*, struct wl_proxy*);
} manager_listener = {on_toplevel, on_finished};

static void on_global(void* data, struct wl_registry* registry, uint32_t name,
                      const char* interface, uint32_t version)
{
    (void)data;
    /* The first seat announced wins; later ones are ignored. */
    if (strcmp(interface, "wl_seat") == 0 && !seat)
        seat = wl_registry_bind(registry, name, &wl_seat_interface, 1);
    else if (strcmp(interface, virtual_pointer_manager_interface.name) == 0)
        pointer_manager = wl_registry_bind(registry, name, &virtual_pointer_manager_interface, 1);
    else if (strcmp(interface, virtual_keyboard_manager_interface.name) == 0)
        keyboard_manager = wl_registry_bind(registry, name, &virtual_keyboard_manager_interface, 1);
    else if (strcmp(interface, toplevel_manager_interface.name) == 0) {
        /* Binds the lower of the compositor's version and 3, the highest the tables describe: an
           offer of 2 binds 2, an offer of 5 binds 3. Handles inherit this version. */
        toplevel_manager = wl_registry_bind(registry, name, &toplevel_manager_interface,
                                            version < 3 ? version : 3);
        wl_proxy_add_listener(toplevel_manager, (void (**)(void)) & manager_listener, NULL);
    }
}

static void on_global_remove(void* data, struct wl_registry* registry, uint32_t name)
{
    (void)data, (void)registry, (void)name;
}

static const struct wl_registry_listener registry_listener = {on_global, on_global_remove};

/* A keyboard with the default (US) keymap, or NULL when the compositor offers none. */
static struct wl_proxy* attach_keyboard(void)
{
    if (!keyboard_manager)
        return NULL;
    /* Each step runs only if the one before succeeded, so any failure ends with fd at -1 and a
       NULL keyboard, and the cleanup below is the same for all paths. */
    struct xkb_context* context = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
    struct xkb_keymap* keymap =
        context ? xkb_keymap_new_from_names(context, NULL, XKB_KEYMAP_COMPILE_NO_FLAGS) : NULL;
    char* text = keymap ? xkb_keymap_get_as_string(keymap, XKB_KEYMAP_FORMAT_TEXT_V1) : NULL;
    struct wl_proxy* keyboard = NULL;
    const int fd = text ? memfd_create("keymap", MFD_CLOEXEC) : -1;
    /* Counts the terminating NUL, which belongs to the keymap text handed over: 100 characters
       give a size of 101. */
    const size_t size = text ? strlen(text) + 1 : 0;
    if (fd >= 0 && write(fd, text, size) == (ssize_t)size) {
        /* The trailing NULL stands in for the new object's id, which libwayland fills in. */
        keyboard = wl_proxy_marshal_constructor(keyboard_manager, 0, &virtual_keyboard_interface,
                                                seat, NULL);
        /* The keymap has to go out before any key request. libwayland duplicates the descriptor
           while marshalling, so closing ours below is fine. */
        wl_proxy_marshal(keyboard, 0, (uint32_t)XKB_KEYMAP_FORMAT_TEXT_V1, fd, (uint32_t)size);
    }
    if (fd >= 0)
        close(fd);
    free(text);
    xkb_keymap_unref(keymap);
    xkb_context_unref(context);
    return keyboard;
}

/* Milliseconds for event timestamps: 12 s and 345678901 ns give 12345. The 32-bit value wraps
   after about 49.7 days, so only differences mean anything. */
static uint32_t now_ms(void)
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (uint32_t)(ts.tv_sec * 1000 + ts.tv_nsec / 1000000);
}

int main(int argc, char** argv)
{
    unsigned width = 1280, height = 800;
    if (argc > 1 && sscanf(argv[1], "%ux%u", &width, &height) != 2) {
        fprintf(stderr, "usage: %s [WIDTHxHEIGHT]\n", argv[0]);
        return 2;
    }
    struct wl_display* display = wl_display_connect(NULL);
    if (!display) {
        fprintf(stderr, "no Wayland display\n");
        return 1;
    }
    struct wl_registry* registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &registry_listener, NULL);
    wl_display_roundtrip(display);
    /* Only the pointer and seat are required. Without a keyboard manager key commands are answered
       as unknown, and without a toplevel manager the list stays empty. */
    if (!pointer_manager || !seat) {
        fprintf(stderr, "the compositor offers no virtual pointer\n");
        return 1;
    }
    struct wl_proxy* pointer =
        wl_proxy_marshal_constructor(pointer_manager, 0, &virtual_pointer_interface, seat, NULL);
    struct wl_proxy* keyboard = attach_keyboard();
    /* Lets the compositor handle the new devices before "ready" is printed, and brings in the
       windows already open. */
    wl_display_roundtrip(display);
    printf("ready\n");
    /* Standard output is block-buffered on a pipe, so without a flush the process waiting for the
       answer would never see it. */
    fflush(stdout);

    char line[256];
    while (fgets(line, sizeof line, stdin)) {
        unsigned x, y, code, pressed;
        if (sscanf(line, "move %u %u", &x, &y) == 2) {
            /* The position is sent relative to the extents width and height: 640,400 with 1280x800
               is the middle. These must therefore match the output's size. */
            wl_proxy_marshal(pointer, 1, now_ms(), x, y, width, height);
            /* The frame closes the group of pointer events, telling the compositor to treat them
               as one. */
            wl_proxy_marshal(pointer, 4);
        } else if (sscanf(line, "button %u %u", &code, &pressed) == 2) {
            wl_proxy_marshal(pointer, 2, now_ms(), code, pressed ? 1u : 0u);
            wl_proxy_marshal(pointer, 4);
        } else if (sscanf(line, "key %u", &code) == 1 && keyboard) {
            wl_proxy_marshal(keyboard, 1, now_ms(), code, 1u);
            wl_proxy_marshal(keyboard, 1, now_ms(), code, 0u);
        } else if (strncmp(line, "toplevels", 9) == 0) {
            /* Dispatches the events queued since the last command, so that windows opened, renamed
               or closed meanwhile show correctly. */
            wl_display_roundtrip(display);
            for (struct toplevel* t = toplevels; t; t = t->next) {
                if (!t->closed)
                    printf("toplevel\t%s\t%s\n", t->app_id, t->title);
            }
            printf("end\n");
            fflush(stdout);
            continue;
        } else {
            /* The line still carries its newline from fgets, so the format adds none. */
            printf("unknown: %s", line);
            fflush(stdout);
            continue;
        }
        /* Returns once the compositor has processed the requests above, which is what makes "ok" a
           usable signal to go on. */
        wl_display_roundtrip(display);
        printf("ok\n");
        fflush(stdout);
    }
    wl_display_disconnect(display);
    return 0;
}
