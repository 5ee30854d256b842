// integrations/designer/doviv3_designer_plugin.cpp
#include "integrations/designer/doviv3_designer_plugin.h"

#include <QIcon>
#include <QMetaClassInfo>
#include <QPainter>
#include <QPixmap>

#include "control/doviv3.h"

namespace {

// The toolbox picture is 16 x 15 pixels, as the control's own toolbox bitmap.
constexpr int ICON_WIDTH = 16;
constexpr int ICON_HEIGHT = 15;

// The control's help strings are its class information, one per method and event.
QString help_string(const char *key)
{
    const QMetaObject &meta = DOVIV3::staticMetaObject;
    const int index = meta.indexOfClassInfo(key);
    return index < 0 ? QString() : QString::fromLatin1(meta.classInfo(index).value());
}

// A small loudspeaker with two sound waves, drawn pixel-sharp for the widget box.
QPixmap toolbox_picture()
{
    QPixmap picture(ICON_WIDTH, ICON_HEIGHT);
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(70, 90, 120));
    painter.drawRect(1, 5, 3, 5);   // the magnet
    const QPoint cone[] = {{4, 5}, {8, 1}, {8, 13}, {4, 9}};
    painter.setBrush(QColor(40, 40, 40));
    painter.drawPolygon(cone, 4);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(QColor(30, 110, 200), 1.2));
    painter.drawArc(QRectF(6.5, 4.5, 5, 6), -50 * 16, 100 * 16);
    painter.drawArc(QRectF(6.5, 2, 8.5, 11), -50 * 16, 100 * 16);
    return picture;
}

// Each method and event with what it does, as a host developer reads them in the widget box.
QString member_list()
{
    const QMetaObject &meta = DOVIV3::staticMetaObject;
    QString list;
    for (int index = meta.methodOffset(); index < meta.methodCount(); ++index) {
        const QMetaMethod method = meta.method(index);
        if (method.access() != QMetaMethod::Public)
            continue;
        const QString help = help_string(method.name().constData());
        if (!help.isEmpty())
            list += QStringLiteral("<li><b>%1</b>: %2</li>").arg(QString::fromLatin1(method.name()), help.toHtmlEscaped());
    }
    return list;
}

}   // namespace

Doviv3DesignerPlugin::Doviv3DesignerPlugin(QObject *parent) : QObject(parent) {}

QString Doviv3DesignerPlugin::name() const
{
    return QStringLiteral("DOVIV3");
}

QString Doviv3DesignerPlugin::group() const
{
    return QStringLiteral("Multimedia");
}

QString Doviv3DesignerPlugin::toolTip() const
{
    return help_string("TypeLibraryHelpString");
}

QString Doviv3DesignerPlugin::whatsThis() const
{
    return QStringLiteral("<p><b>%1</b>: %2</p><ul>%3</ul>")
        .arg(help_string("ProductName"), help_string("FileDescription").trimmed(), member_list());
}

QString Doviv3DesignerPlugin::includeFile() const
{
    return QStringLiteral("doviv3.h");
}

QIcon Doviv3DesignerPlugin::icon() const
{
    return QIcon(toolbox_picture());
}

bool Doviv3DesignerPlugin::isContainer() const
{
    return false;
}

QWidget *Doviv3DesignerPlugin::createWidget(QWidget *parent)
{
    return new DOVIV3(parent);
}

// The header is included as <doviv3.h>: the package puts its folder on the include path.
// The control keeps its fixed size itself, so the form stores no geometry for it.
QString Doviv3DesignerPlugin::domXml() const
{
    return QStringLiteral("<ui language=\"c++\" displayname=\"DOVIV3\">\n"
                          " <widget class=\"DOVIV3\" name=\"doviv3\"/>\n"
                          " <customwidgets>\n"
                          "  <customwidget>\n"
                          "   <class>DOVIV3</class>\n"
                          "   <extends>QWidget</extends>\n"
                          "   <header location=\"global\">doviv3.h</header>\n"
                          "  </customwidget>\n"
                          " </customwidgets>\n"
                          "</ui>\n");
}
