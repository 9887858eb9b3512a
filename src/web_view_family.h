// One WebKit web process for all the web views of a window. WebKitGTK
// gives every web view a web process of its own (well over 100 MB each)
// unless the view is made "related" to another; wxWebView makes its views
// itself, with no way to name a related view. While a web_view_family
// lives, every WebKitWebView made without a related view is made related
// to the first view made in that time, so that all of them share its web
// process, and is painted without accelerated compositing (far less
// memory in the web process where GL is done in software).
#pragma once

class web_view_family {
public:
    web_view_family();
    ~web_view_family();
    web_view_family(const web_view_family&) = delete;
    web_view_family& operator=(const web_view_family&) = delete;
};
