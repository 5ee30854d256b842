// tests/control/control_host.cpp
// The tests' host application: a QApplication, which the control needs for its timer, its
// modal About box and its pictures, on Qt's offscreen platform when there is no display.
#include "tests/control/control_host.h"

#include <cstdlib>

#include <QApplication>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

void close_about_box_soon(QObject &owner, const std::function<void(QDialog &box)> &inspect)
{
    // Polls, since the box comes up inside About's own event loop.
    auto *poll = new QTimer(&owner);
    poll->setInterval(10);
    QObject::connect(poll, &QTimer::timeout, [poll, inspect] {
        auto *box = qobject_cast<QDialog *>(QApplication::activeModalWidget());
        if (box == nullptr || !box->isVisible())
            return;
        poll->stop();
        poll->deleteLater();
        if (inspect)
            inspect(*box);
        for (QPushButton *button : box->findChildren<QPushButton *>()) {
            if (button->text() == QStringLiteral("Exit")) {
                QTest::mouseClick(button, Qt::LeftButton);
                return;
            }
        }
        ADD_FAILURE() << "the About box has no Exit button";
        box->reject();   // let the test go on
    });
    poll->start();
}

int main(int argc, char **argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 0);   // a caller's own choice stands
    QApplication app(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
