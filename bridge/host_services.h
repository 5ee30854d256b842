// bridge/host_services.h
// What the control asks of its host's desktop: a modal message box with an OK button, and
// opening a URL (a web page, a "mailto:" address). Tests put recorders in their place.
#pragma once

#include <functional>

#include <QString>

#include "bridge/bridge_export.h"

class QWidget;

struct host_services {
    std::function<void(const QString &caption, const QString &text)> message_box;
    std::function<void(const QString &url, QWidget *owner)> open_url;
};

// The services in use; by default QMessageBox and QDesktopServices.
DOVIV3_BRIDGE_API host_services &control_host_services();
