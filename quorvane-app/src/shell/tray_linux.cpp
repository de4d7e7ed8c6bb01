/*
 * Builds a Linux tray icon on an ayatana indicator. make_indicator_tray creates the object and
 * runs create, which makes a private temporary folder, writes the first image there as a PNG, and
 * sets up the indicator, its menu and its connection signal. Later images go through set_image,
 * which writes a new file before removing the previous one. Menu clicks reach the configured
 * handler through a binding kept for each item. The destructor releases the indicator and deletes
 * the folder.
 */
#include "tray_linux.hpp"

#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>

#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>

#include "main_thread.hpp"

namespace quorvane::shell {
namespace {

// The indicator takes icons by file name only: each new image is written as a PNG under a new
// name (a host caches by name) in a folder of our own, removed with the tray.
class IndicatorTray final : public Tray {
  public:
    IndicatorTray(App &app, TrayConfig config) : app_(app), config_(std::move(config)) {}
    ~IndicatorTray() override {
        if (indicator_ != nullptr) {
            g_object_unref(indicator_);
        }
        if (!folder_.empty()) {
            std::error_code ignored;
            std::filesystem::remove_all(folder_, ignored);
        }
    }
    IndicatorTray(const IndicatorTray &) = delete;
    IndicatorTray &operator=(const IndicatorTray &) = delete;

    Result create() {
        // The XXXXXX is replaced to make a unique folder; if a later step fails, folder_ is
        // already set, so the destructor still deletes it.
        gchar *folder = g_dir_make_tmp("quorvane-tray-XXXXXX", nullptr);
        if (folder == nullptr) {
            return std::unexpected("the tray's icon folder could not be created");
        }
        folder_ = folder;
        g_free(folder);
        auto first = write_icon(config_.image);
        if (!first) {
            return std::unexpected(first.error());
        }
        indicator_ = app_indicator_new(config_.id.c_str(), first->c_str(),
                                       APP_INDICATOR_CATEGORY_APPLICATION_STATUS);
        app_indicator_set_title(indicator_, config_.tooltip.c_str());
        app_indicator_set_menu(indicator_, GTK_MENU(build_menu()));
        app_indicator_set_status(indicator_, APP_INDICATOR_STATUS_ACTIVE);
        // host_connected_ starts false and becomes true only when this signal reports a
        // connection, so shown() stays false on a desktop without a host.
        g_signal_connect(indicator_, APP_INDICATOR_SIGNAL_CONNECTION_CHANGED,
                         G_CALLBACK(on_connection_changed), this);
        current_icon_ = *first;
        return {};
    }

    Result set_image(const Image &image) override {
        return on_main_thread([this, &image]() -> Result {
            // The new file is written and set before the old one is removed, so the indicator
            // never points at a missing file; a failed write leaves the current icon untouched.
            auto path = write_icon(image);
            if (!path) {
                return std::unexpected(path.error());
            }
            app_indicator_set_icon_full(indicator_, path->c_str(), config_.tooltip.c_str());
            std::error_code ignored;
            std::filesystem::remove(current_icon_, ignored);
            current_icon_ = *path;
            return {};
        });
    }

    Result set_tooltip(std::string_view text) override {
        return on_main_thread([this, text = std::string(text)]() -> Result {
            config_.tooltip = text;
            app_indicator_set_title(indicator_, config_.tooltip.c_str());
            return {};
        });
    }

    bool shown() const override { return host_connected_; }

  private:
    // The indicator reports each registration with a StatusNotifier host's watcher and each loss
    // of it; until the first, no host shows the icon (its XEmbed fallback needs a tray that a
    // plain X server or a bare desktop lacks).
    static void on_connection_changed(AppIndicator *, gboolean connected, gpointer self) {
        static_cast<IndicatorTray *>(self)->host_connected_ = connected != FALSE;
    }

    struct ItemBinding {
        IndicatorTray *tray;
        std::string id;
    };

    GtkWidget *build_menu() {
        GtkWidget *menu = gtk_menu_new();
        for (const MenuItem &item : config_.menu) {
            GtkWidget *widget = gtk_menu_item_new_with_label(item.text.c_str());
            gtk_widget_set_sensitive(widget, item.enabled ? TRUE : FALSE);
            // Each item gets its own heap binding, and the destroy notify deletes it when the
            // handler's closure goes, which ties the binding's lifetime to the widget's signal.
            g_signal_connect_data(
                widget, "activate", G_CALLBACK(on_activate), new ItemBinding{this, item.id},
                [](gpointer data, GClosure *) { delete static_cast<ItemBinding *>(data); },
                GConnectFlags{});
            gtk_menu_shell_append(GTK_MENU_SHELL(menu), widget);
            gtk_widget_show(widget);
        }
        return menu;
    }

    static void on_activate(GtkMenuItem *, gpointer data) {
        auto *binding = static_cast<ItemBinding *>(data);
        if (binding->tray->config_.on_menu_event) {
            binding->tray->config_.on_menu_event(binding->tray->app_, binding->id);
        }
    }

    std::expected<std::string, Error> write_icon(const Image &image) {
        // The buffer must hold exactly four bytes per pixel: a 16 by 16 image needs 1024 bytes,
        // and any other size is refused before GDK reads it.
        if (image.width == 0 || image.height == 0 ||
            image.rgba.size() != std::size_t{image.width} * image.height * 4) {
            return std::unexpected("invalid tray image");
        }
        // The pixbuf only wraps the image's bytes and has no destroy function, so it is dropped
        // right after the save while image is still alive.
        GdkPixbuf *pixbuf = gdk_pixbuf_new_from_data(
            image.rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(image.width),
            static_cast<int>(image.height), static_cast<int>(image.width * 4), nullptr, nullptr);
        // The counter is bumped first, so the names run tray-1.png, tray-2.png and so on, each one
        // new, because a host may cache an icon by name.
        const std::string path = folder_ + "/tray-" + std::to_string(++icon_count_) + ".png";
        GError *error = nullptr;
        const gboolean saved = gdk_pixbuf_save(pixbuf, path.c_str(), "png", &error, nullptr);
        g_object_unref(pixbuf);
        if (!saved) {
            // GLib may leave error unset on a failed save, so a fixed text is used then;
            // g_clear_error frees the error and resets the pointer.
            std::string text = error != nullptr ? error->message : "the tray image was not saved";
            g_clear_error(&error);
            return std::unexpected(text);
        }
        return path;
    }

    App &app_;
    TrayConfig config_;
    AppIndicator *indicator_ = nullptr;
    std::string folder_;
    std::string current_icon_;
    unsigned icon_count_ = 0;
    bool host_connected_ = false;
};

} // namespace

std::expected<std::shared_ptr<Tray>, Error> make_indicator_tray(App &app, TrayConfig config) {
    auto tray = std::make_shared<IndicatorTray>(app, std::move(config));
    // A tray whose create failed is dropped here, and its destructor removes whatever folder it
    // made.
    if (auto created = tray->create(); !created) {
        return std::unexpected(created.error());
    }
    return tray;
}

} // namespace quorvane::shell
