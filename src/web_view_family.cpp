#include "web_view_family.h"

#include <cstring>

#include <webkit2/webkit2.h>

namespace {

using constructor_function = GObject* (*)(GType, guint, GObjectConstructParam*);

constructor_function view_constructor = nullptr;
// The family's first view, cleared by GLib when that view goes.
GWeakRef first_view;
bool family_open = false;

// Sets the construction's "related-view" to `related` unless the caller
// named one.
void relate(guint count, GObjectConstructParam* params, GObject* related)
{
    for (guint i = 0; i < count; ++i) {
        if (std::strcmp(params[i].pspec->name, "related-view") != 0) continue;
        if (g_value_get_object(params[i].value) == nullptr)
            g_value_set_object(params[i].value, related);
        return;
    }
}

// The family's pages are painted into one bitmap per page instead of being
// composited from layers. Composited, every layer of a page keeps its tiles
// as GL textures, and with a software GL (Mesa's llvmpipe: Xvfb, a machine
// without a GPU) those textures are the web process's own memory: about
// 140 MiB of its 290 for the three pages. They draw with 2D canvases, SVG
// and HTML, nothing that needs compositing (no WebGL, no video). The
// policy counts only in the settings a view is made with: set on a made
// view it changes nothing. Settings the caller named are left alone.
void paint_without_compositing(guint count, GObjectConstructParam* params)
{
    for (guint i = 0; i < count; ++i) {
        if (std::strcmp(params[i].pspec->name, "settings") != 0) continue;
        if (g_value_get_object(params[i].value) == nullptr)
            g_value_take_object(params[i].value,
                                webkit_settings_new_with_settings(
                                    "hardware-acceleration-policy",
                                    WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER, nullptr));
        return;
    }
}

// GObject passes every construct property to a class's constructor, those
// the caller left out with their defaults, so the related view and the
// settings can be set here before the view builds its page.
GObject* family_constructor(GType type, guint count, GObjectConstructParam* params)
{
    GObject* first = family_open ? static_cast<GObject*>(g_weak_ref_get(&first_view)) : nullptr;
    if (first != nullptr) {
        relate(count, params, first);
        g_object_unref(first);
    }
    if (family_open) paint_without_compositing(count, params);
    GObject* made = view_constructor(type, count, params);
    if (family_open && first == nullptr) g_weak_ref_set(&first_view, made);
    return made;
}

// The web process's memory. WebKit releases memory (a garbage collection,
// its caches) only under memory pressure, which it measures against the
// machine's RAM by default: a page that redraws every round (the Latency
// chart) then grows by hundreds of megabytes of garbage before anything is
// collected. Against this limit the family's web process starts releasing
// at a third of it and works hard at half of it; it is never killed.
constexpr guint web_memory_limit_mb = 300;
constexpr double web_memory_conservative = 0.33;
constexpr double web_memory_strict = 0.5;
constexpr double web_memory_poll_s = 5.0;

constructor_function context_constructor = nullptr;

// WebKit takes memory pressure settings only when a web context is made;
// wxWebView's views use the default context, which WebKit makes itself
// when the first view needs it. The settings are set here unless the
// caller gave its own.
GObject* context_with_limits(GType type, guint count, GObjectConstructParam* params)
{
    for (guint i = 0; i < count; ++i) {
        if (std::strcmp(params[i].pspec->name, "memory-pressure-settings") != 0) continue;
        if (g_value_get_boxed(params[i].value) != nullptr) break;
        WebKitMemoryPressureSettings* settings = webkit_memory_pressure_settings_new();
        webkit_memory_pressure_settings_set_memory_limit(settings, web_memory_limit_mb);
        webkit_memory_pressure_settings_set_conservative_threshold(settings, web_memory_conservative);
        webkit_memory_pressure_settings_set_strict_threshold(settings, web_memory_strict);
        webkit_memory_pressure_settings_set_poll_interval(settings, web_memory_poll_s);
        g_value_take_boxed(params[i].value, settings);
        break;
    }
    return context_constructor(type, count, params);
}

}  // namespace

web_view_family::web_view_family()
{
    if (context_constructor == nullptr) {
        auto* context_class = G_OBJECT_CLASS(g_type_class_ref(WEBKIT_TYPE_WEB_CONTEXT));
        context_constructor = context_class->constructor;
        context_class->constructor = context_with_limits;
    }
    if (view_constructor == nullptr) {
        // The class stays referenced for the program's life: the view
        // class is never unloaded.
        auto* view_class = G_OBJECT_CLASS(g_type_class_ref(WEBKIT_TYPE_WEB_VIEW));
        view_constructor = view_class->constructor;
        view_class->constructor = family_constructor;
        g_weak_ref_init(&first_view, nullptr);
    }
    g_weak_ref_set(&first_view, nullptr);
    family_open = true;
}

web_view_family::~web_view_family()
{
    family_open = false;
    g_weak_ref_set(&first_view, nullptr);
}
