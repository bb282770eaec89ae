#pragma once
// What the benchmark floors share with each other and with the application: a URI scheme
// registered as secure and CORS-enabled, and one 1280×820 window that runs until closed.
#include <gtk/gtk.h>
#include <webkit/webkit.h>

// Registers `scheme` on the default web context the way the application registers its own.
inline void register_floor_scheme(const char* scheme, WebKitURISchemeRequestCallback serve) {
    WebKitWebContext* context = webkit_web_context_get_default();
    webkit_web_context_register_uri_scheme(context, scheme, serve, nullptr, nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme);
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme);
}

// A 1280×820 window titled `title`, not yet shown.
inline GtkWidget* floor_window(const char* title) {
    GtkWidget* window = gtk_window_new();
    gtk_window_set_title(GTK_WINDOW(window), title);
    gtk_window_set_default_size(GTK_WINDOW(window), 1280, 820);
    return window;
}

// Shows `window` holding `view`, loads `uri` and runs until the window is closed.
inline int run_floor_window(GtkWidget* window, GtkWidget* view, const char* uri) {
    gtk_window_set_child(GTK_WINDOW(window), view);
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), uri);
    gtk_window_present(GTK_WINDOW(window));
    GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
    g_signal_connect_swapped(window, "destroy", G_CALLBACK(g_main_loop_quit), loop);
    g_main_loop_run(loop);
    g_main_loop_unref(loop);
    return 0;
}
