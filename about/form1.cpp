// about/form1.cpp
#include "about/form1.h"

#include <exception>

#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>

#include "bridge/host_services.h"
#include "resources/version_record.h"

namespace {

constexpr int TWIPS_PER_INCH = 1440;

// The box of the thread that shows it; none until the first About, and none again once the
// box has been closed.
thread_local QPointer<Form1> loaded_box;

// The fonts the box was drawn with. Linux desktops rarely have them; the hint lets Qt fall
// back to the desktop's sans serif face at the same size.
QFont box_font(qreal points, bool underline = false)
{
    QFont font(QStringLiteral("MS Sans Serif"));
    font.setStyleHint(QFont::SansSerif);
    font.setPointSizeF(points);
    font.setUnderline(underline);
    return font;
}

// A shell request from a click handler: it runs inside Qt's event delivery, so a failing
// service must not throw through it. A failed request is not reported.
void open_from_box(const QString &url, QWidget *owner)
{
    try {
        if (const auto &open_url = control_host_services().open_url)
            open_url(url, owner);
    } catch (const std::exception &error) {
        qWarning("About box: opening %s failed: %s", qPrintable(url), error.what());
    } catch (...) {
        qWarning("About box: opening %s failed", qPrintable(url));
    }
}

}   // namespace

void LinkLabel::mouseReleaseEvent(QMouseEvent *event)
{
    QLabel::mouseReleaseEvent(event);
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        emit clicked();
}

Form1 *Form1::loaded()
{
    if (loaded_box.isNull())
        loaded_box = new Form1;
    return loaded_box;
}

QString Form1::description()
{
    return QStringLiteral(
        "ActiveX OCX to play MP3 files , this control is using a high-quality MPEG audio decoder , and it is "
        "capable of playing layer I , II and III , has support also to MPEG 2.0 and MPEG 2.5 , the decoder engine "
        "is optimized for speed when running on new processors \r\n");
}

Form1::Form1(QWidget *parent)
    : QDialog(parent),
      Label1(new QLabel(QStringLiteral("ZEZ Uzivizev"), this)),
      Label2(new LinkLabel(QString::fromLatin1(maker_home_page), this)),
      Label4(new LinkLabel(QString::fromLatin1(maker_support_address), this)),
      Text1(new QPlainTextEdit(this)),
      Label6(new QLabel(QStringLiteral("ZEZ Uzivizev, 2026"), this)),
      Command1(new QPushButton(QStringLiteral("Exit"), this))
{
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(QString::fromLatin1(control_title));
    setFixedSize(twips(0, 0, 4905, 3420).size());
    setFont(box_font(8.25));   // every control's unless it has its own

    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setGeometry(twips(480, 240, 3855, 375));
    Label1->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    Label1->setFont(box_font(13.5));

    for (LinkLabel *link : {Label2, Label4}) {
        link->setFont(box_font(8.25, true));
        link->setForegroundRole(QPalette::Link);
        link->setCursor(Qt::PointingHandCursor);
    }
    Label2->setObjectName(QStringLiteral("Label2"));
    Label2->setGeometry(twips(1320, 720, 3015, 255));
    Label4->setObjectName(QStringLiteral("Label4"));
    Label4->setGeometry(twips(1320, 960, 3255, 255));

    Text1->setObjectName(QStringLiteral("Text1"));
    Text1->setGeometry(twips(480, 1680, 3855, 1095));
    Text1->setReadOnly(true);
    Text1->setPlainText(description());

    Label6->setObjectName(QStringLiteral("Label6"));
    Label6->setGeometry(twips(120, 3120, 2295, 255));

    Command1->setObjectName(QStringLiteral("Command1"));
    Command1->setGeometry(twips(3000, 2880, 1335, 375));

    // Only the text and the button take focus, the text first; the labels keep Qt's NoFocus.
    setTabOrder(Text1, Command1);
    Text1->setFocus();

    connect(Label2, &LinkLabel::clicked, this, &Form1::Label2Click);
    connect(Label4, &LinkLabel::clicked, this, &Form1::Label4Click);
    connect(Command1, &QPushButton::clicked, this, &Form1::Command1Click);
    // However the box is closed (Exit, Escape, the window's close button) it is unloaded.
    connect(this, &QDialog::finished, this, &Form1::Unload);
}

void Form1::Label2Click()
{
    open_from_box(QString::fromLatin1(maker_home_page), this);
}

void Form1::Label4Click()
{
    open_from_box(QStringLiteral("mailto:") + QString::fromLatin1(maker_support_address), this);
}

void Form1::Command1Click()
{
    accept();
}

// Drops the thread's reference at once, so an About called before the event loop has deleted
// this box builds a new one; the deletion itself waits until the click that closed the box has
// been delivered.
void Form1::Unload()
{
    if (loaded_box == this)
        loaded_box.clear();
    deleteLater();
}

// A rectangle given in twips (1/1440 inch), in pixels at the screen's logical resolution.
QRect Form1::twips(int left, int top, int width, int height) const
{
    auto x = [this](int t) { return (t * logicalDpiX() + TWIPS_PER_INCH / 2) / TWIPS_PER_INCH; };
    auto y = [this](int t) { return (t * logicalDpiY() + TWIPS_PER_INCH / 2) / TWIPS_PER_INCH; };
    return QRect(x(left), y(top), x(width), y(height));
}
