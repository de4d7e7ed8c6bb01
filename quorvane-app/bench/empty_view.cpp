// The floor of the window's cost: GTK 3 with one WebKitGTK 4.1 web view under quorvane-app's own
// settings, showing an empty page, and nothing else. bench-cost.sh builds and measures it beside
// the real window; no test builds it.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "light_view_linux.hpp"

int main(int argc, char **argv) {
    gtk_init(&argc, &argv);
    WebKitWebContext *context = webkit_web_context_new();
    quorvane::shell::keep_context_light(context);
    GtkWidget *window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), "Quorvane floor");
    gtk_window_set_default_size(GTK_WINDOW(window), 900, 588);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    GtkWidget *view = webkit_web_view_new_with_context(context);
    quorvane::shell::keep_view_light(WEBKIT_WEB_VIEW(view));
    gtk_container_add(GTK_CONTAINER(window), view);
    webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), "<!doctype html><title>floor</title>",
                              nullptr);
    gtk_widget_show_all(window);
    gtk_main();
    g_object_unref(context);
    return 0;
}
