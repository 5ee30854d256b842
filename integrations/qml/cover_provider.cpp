// integrations/qml/cover_provider.cpp
#include "integrations/qml/cover_provider.h"

#include <QHash>
#include <QMutex>
#include <QMutexLocker>
#include <QQmlEngine>
#include <QQuickImageProvider>

namespace {

// Images by name behind one lock, since the provider reads them on the image-loading thread while
// players add and drop them.
struct cover_store {
    QMutex lock;
    QHash<QString, QImage> images;
    // The next name, counting up from 1: two puts give "1" then "2", so a new cover also gets a
    // new url.
    quint64 next = 1;
};

// A function-local static, built on the first call from either side.
cover_store &store()
{
    static cover_store covers;
    return covers;
}

class CoverProvider : public QQuickImageProvider
{
public:
    CoverProvider() : QQuickImageProvider(QQuickImageProvider::Image) {}

    // Scaled to the size the element asks for, keeping its shape; a name that is gone gives
    // an empty image, which the element shows as nothing.
    QImage requestImage(const QString &id, QSize *size, const QSize &requestedSize) override
    {
        QImage image;
        {
            // Only the lookup holds the lock; the scaling below works on the copy taken here.
            QMutexLocker locked(&store().lock);
            image = store().images.value(id);
        }
        if (!image.isNull() && requestedSize.isValid() && !requestedSize.isEmpty())
            image = image.scaled(requestedSize, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        if (size != nullptr)
            *size = image.size();
        return image;
    }
};

}   // namespace

QString cover_store_put(const QImage &image)
{
    QMutexLocker locked(&store().lock);
    // Takes the current counter as the name, then advances it.
    const QString name = QString::number(store().next++);
    store().images.insert(name, image);
    return name;
}

void cover_store_remove(const QString &name)
{
    // An empty name is what a player without a cover holds, so it skips the lock.
    if (name.isEmpty())
        return;
    QMutexLocker locked(&store().lock);
    store().images.remove(name);
}

void cover_provider_install(QQmlEngine &engine)
{
    const QString id = QString::fromLatin1(COVER_PROVIDER_ID);
    if (engine.imageProvider(id) == nullptr)
        engine.addImageProvider(id, new CoverProvider);
}
