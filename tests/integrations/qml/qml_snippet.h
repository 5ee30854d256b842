// tests/integrations/qml/qml_snippet.h
// A QML object made from source text, as a QML program would make it: under a QQmlEngine that
// imports the Doviv3 module from the build tree. Also what the tests read back from QML. The
// tests run under the control tests' host (tests/control/control_host.cpp): a QApplication on
// Qt's offscreen platform, with its message pump.
#pragma once

#include <memory>
#include <ostream>

#include <QJSValue>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QString>
#include <QStringList>
#include <QQmlContext>
#include <QQmlExpression>
#include <QVariant>
#include <QVariantMap>

#include "tests/control/control_host.h"

struct qml_snippet {
    QQmlEngine engine;
    std::unique_ptr<QObject> object;   // none when the source did not build; errors says why
    QString errors;

    explicit qml_snippet(const QString &source, const QVariantMap &properties = {})
    {
        QQmlComponent component(prepared());
        component.setData(source.toUtf8(), QUrl(QStringLiteral("snippet.qml")));
        make(component, properties);
    }

    qml_snippet(const QUrl &file, const QVariantMap &properties)
    {
        QQmlComponent component(prepared(), file);
        make(component, properties);
    }

    QVariant read(const char *property) const { return object->property(property); }

    // A JavaScript array property (var) as strings.
    QStringList strings(const char *property) const
    {
        QVariant value = read(property);
        if (value.canConvert<QJSValue>())
            value = value.value<QJSValue>().toVariant();
        return value.toStringList();
    }

    // Calls a function of the root object that takes no arguments.
    QVariant call(const char *function)
    {
        QVariant answer;
        QMetaObject::invokeMethod(object.get(), function, Q_RETURN_ARG(QVariant, answer));
        return answer;
    }

    // Evaluates a script expression ("volume = 40", "GetMute()") on the root object, as a
    // handler of its own would run it.
    QVariant evaluate(const QString &expression)
    {
        QQmlExpression script(qmlContext(object.get()), object.get(), expression);
        QVariant answer = script.evaluate();
        if (script.hasError())
            errors += script.error().toString();
        return answer;
    }

private:
    QQmlEngine *prepared()
    {
        engine.addImportPath(QStringLiteral(DOVIV3_QML_IMPORT_DIR));
        return &engine;
    }

    // Qt 6.4 crashes making an object of a component that did not build, so that one is not made.
    void make(QQmlComponent &component, const QVariantMap &properties)
    {
        if (component.isReady())
            object.reset(component.createWithInitialProperties(properties));
        errors = component.errorString();
    }
};

inline void PrintTo(const QStringList &list, std::ostream *out)
{
    *out << '[' << list.join(QStringLiteral(", ")).toStdString() << ']';
}
