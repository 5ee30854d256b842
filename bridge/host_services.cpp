// bridge/host_services.cpp
#include "bridge/host_services.h"

#include "control/doviv3.h"

#include <QDesktopServices>
#include <QMessageBox>
#include <QUrl>

host_services &control_host_services()
{
    // Built once, on the first call, and returned by reference, so a recorder a test assigns here
    // replaces the message box or URL opener for every later caller.
    static host_services services{
        [](const QString &caption, const QString &text) {
            QMessageBox box(QMessageBox::NoIcon, caption, text, QMessageBox::Ok);
            box.exec();
        },
        [](const QString &url, QWidget *) { QDesktopServices::openUrl(QUrl(url)); },
    };
    return services;
}

DOVIV3HostServices &DOVIV3::HostServices()
{
    return control_host_services();
}
