// control/doviv3_host_services.h
// What the control asks of its host's desktop: a modal message box with an OK button (the
// engine's library failing to load) and opening a URL (the maker's home page, the About box's
// links). By default QMessageBox and QDesktopServices; a host with nobody at the screen (a
// terminal program) puts its own in their place through DOVIV3::HostServices().
#pragma once

#include <functional>

#include <QString>

class QWidget;

struct DOVIV3HostServices {
    std::function<void(const QString &caption, const QString &text)> message_box;
    std::function<void(const QString &url, QWidget *owner)> open_url;
};
