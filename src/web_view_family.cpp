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

// GObject passes every construct property to a class's constructor, those
// the caller left out with their defaults, so the related view can be set
// here before the view builds its page.
GObject* family_constructor(GType type, guint count, GObjectConstructParam* params)
{
    GObject* first = family_open ? static_cast<GObject*>(g_weak_ref_get(&first_view)) : nullptr;
    if (first != nullptr) {
        relate(count, params, first);
        g_object_unref(first);
    }
    GObject* made = view_constructor(type, count, params);
    if (family_open && first == nullptr) g_weak_ref_set(&first_view, made);
    return made;
}

}  // namespace

web_view_family::web_view_family()
{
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
