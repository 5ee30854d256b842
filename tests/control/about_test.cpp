// tests/control/about_test.cpp
// The About box as the control shows it: modal, a fresh box for every About, the maker's
// texts at their places, and the two links handed to the host's desktop.
#include <QFont>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

#include "about/form1.h"
#include "tests/control/control_host.h"
#include "test_paths.h"

namespace {

QRect twips(const QWidget &widget, int left, int top, int width, int height)
{
    auto x = [&](int t) { return qRound(t * widget.logicalDpiX() / 1440.0); };
    auto y = [&](int t) { return qRound(t * widget.logicalDpiY() / 1440.0); };
    return QRect(x(left), y(top), x(width), y(height));
}

struct AboutBox : testing::Test {
    host_services_recorder host;
    DOVIV3 control;
};

}   // namespace

// Each About shows a box that was loaded for it: the caption is set at load, and nothing
// the previous box went through is left on it. Exit unloads the box.
TEST_F(AboutBox, EachAboutShowsAFreshlyLoadedBox)
{
    std::vector<QPointer<QDialog>> shown;
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        close_about_box_soon(control, [&](QDialog &box) {
            shown.emplace_back(&box);
            EXPECT_EQ(box.windowTitle(), QStringLiteral("ZOR IR3 Eredur IDA 1.0.0"));
            EXPECT_FALSE(box.property("seen by the test").isValid()) << "the box of an earlier About came back";
            EXPECT_TRUE(box.isModal());
            box.setProperty("seen by the test", true);
            box.setWindowTitle(QStringLiteral("changed by the test"));
        });
        EXPECT_FALSE(control.About().isValid());
    }
    ASSERT_EQ(shown.size(), 2u);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(shown[0].isNull() && shown[1].isNull()) << "Exit left a box loaded";
    EXPECT_TRUE(host.urls.empty());
}

TEST_F(AboutBox, ControlsSitWhereTheyWereDrawn)
{
    struct row {
        const char *name;
        int left, top, width, height;   // twips
        const char *text;
        qreal points;
        bool underlined;
    };
    const row rows[] = {
        {"Label1", 480, 240, 3855, 375, "ZEZ Uzivizev", 13.5, false},
        {"Label2", 1320, 720, 3015, 255, "https://www.example.com/doviv3", 8.25, true},
        {"Label4", 1320, 960, 3255, 255, "support@example.com", 8.25, true},
        {"Text1", 480, 1680, 3855, 1095, nullptr, 8.25, false},
        {"Label6", 120, 3120, 2295, 255, "ZEZ Uzivizev, 2026", 8.25, false},
        {"Command1", 3000, 2880, 1335, 375, "Exit", 8.25, false},
    };
    close_about_box_soon(control, [&](QDialog &box) {
        EXPECT_EQ(box.size(), twips(box, 0, 0, 4905, 3420).size());
        EXPECT_EQ(box.minimumSize(), box.maximumSize()) << "the box is not resizable";
        EXPECT_TRUE(box.grab().save(QStringLiteral(DOVIV3_TEST_OUTPUT "/doviv3-about.png")));
        for (const row &r : rows) {
            SCOPED_TRACE(r.name);
            auto *widget = box.findChild<QWidget *>(QString::fromLatin1(r.name));
            ASSERT_NE(widget, nullptr);
            EXPECT_TRUE(widget->isVisible());
            EXPECT_EQ(widget->geometry(), twips(box, r.left, r.top, r.width, r.height));
            if (auto *label = qobject_cast<QLabel *>(widget)) {
                EXPECT_EQ(label->text(), QString::fromLatin1(r.text));
            }
            if (auto *button = qobject_cast<QPushButton *>(widget)) {
                EXPECT_EQ(button->text(), QString::fromLatin1(r.text));
            }
            EXPECT_EQ(widget->font().pointSizeF(), r.points);
            EXPECT_EQ(widget->font().underline(), r.underlined);
        }
        EXPECT_TRUE(box.findChild<QLabel *>(QStringLiteral("Label1"))->alignment() & Qt::AlignHCenter);
    });
    control.About();
}

// The description as the control has always carried it, ending with a blank, a carriage
// return and a line feed; the text box shows it read-only, with the line break.
TEST_F(AboutBox, DescriptionIsShownReadOnly)
{
    const QString carried = QStringLiteral(
        "ActiveX OCX to play MP3 files , this control is using a high-quality MPEG audio decoder , and it is capable "
        "of playing layer I , II and III , has support also to MPEG 2.0 and MPEG 2.5 , the decoder engine is "
        "optimized for speed when running on new processors \r\n");
    EXPECT_EQ(Form1::description(), carried);
    close_about_box_soon(control, [&](QDialog &box) {
        auto *text = box.findChild<QPlainTextEdit *>(QStringLiteral("Text1"));
        ASSERT_NE(text, nullptr);
        EXPECT_EQ(text->toPlainText(), QString(carried).remove(QLatin1Char('\r')));
        EXPECT_TRUE(text->isReadOnly());
    });
    control.About();
}

// Tab goes to the text first and the Exit button last; the labels take no focus.
TEST_F(AboutBox, FocusGoesToTheTextThenExit)
{
    close_about_box_soon(control, [&](QDialog &box) {
        std::vector<QString> order;
        for (QWidget *w = box.nextInFocusChain(); w != &box; w = w->nextInFocusChain()) {
            if (w->focusPolicy() & Qt::TabFocus)
                order.push_back(w->objectName());
        }
        EXPECT_EQ(order, (std::vector<QString>{"Text1", "Command1"}));
        EXPECT_EQ(box.focusWidget(), box.findChild<QWidget *>(QStringLiteral("Text1")));
    });
    control.About();
}

// A click on a link asks the host's desktop to open it, with the box as the owner window;
// the box stays open.
TEST_F(AboutBox, LinksGoToTheHostsDesktop)
{
    struct row {
        const char *label;
        const char *url;
    };
    const row rows[] = {
        {"Label2", "https://www.example.com/doviv3"},
        {"Label4", "mailto:support@example.com"},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.label);
        host.urls.clear();
        QDialog *owner = nullptr;
        close_about_box_soon(control, [&](QDialog &box) {
            owner = &box;
            auto *label = box.findChild<QLabel *>(QString::fromLatin1(r.label));
            ASSERT_NE(label, nullptr);
            QTest::mouseClick(label, Qt::LeftButton);
            EXPECT_TRUE(box.isVisible());
        });
        control.About();
        ASSERT_EQ(host.urls.size(), 1u);
        EXPECT_EQ(host.urls[0].url, QString::fromLatin1(r.url));
        EXPECT_EQ(host.urls[0].owner, owner);
    }
}
