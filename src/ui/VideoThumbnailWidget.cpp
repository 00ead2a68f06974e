/*
 * Shows one fragment thumbnail: a picture scaled to PictureSide, then its name in white, on top of
 * the start and length kept by AbstractThumbnail. Scaled pictures are shared through QPixmapCache
 * under a key built from the source image's cache key. forgetPixmap drops that shared entry.
 */
#include "ui/VideoThumbnailWidget.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPixmap>
#include <QPixmapCache>
#include <QVBoxLayout>

namespace TW {

struct VideoThumbnailWidget::VideoThumbnailWidgetImpl
{
    VideoThumbnailWidget *owner = nullptr;
    QPixmap picture;
    QString name;
    QLabel *pictureLabel = nullptr;
    QLabel *nameLabel = nullptr;
};

VideoThumbnailWidget::VideoThumbnailWidget(int start, int length, QString name, QImage image)
    : AbstractThumbnail(start, length), d(std::make_unique<VideoThumbnailWidgetImpl>())
{
    d->owner = this;
    d->pictureLabel = new QLabel(this);
    d->pictureLabel->setScaledContents(true);
    d->pictureLabel->setMinimumWidth(PictureSide);
    d->nameLabel = new QLabel(this);
    d->nameLabel->setStyleSheet(QStringLiteral("color: white;"));

    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    auto *column = new QVBoxLayout;
    column->setContentsMargins(1, 1, 1, 1);
    column->setSpacing(0);
    column->addStretch();
    column->addWidget(d->pictureLabel);
    column->addStretch();
    row->addLayout(column);
    row->addWidget(d->nameLabel);
    row->addStretch();
    // The row may make the thumbnail as narrow as its length requires; the
    // layout must not raise the minimum size to the picture's width.
    row->setSizeConstraint(QLayout::SetNoConstraint);
    setMinimumSize(0, 0);

    setName(name);
    // Called last, once both labels exist, since both setters write into them.
    setImage(image);
}

VideoThumbnailWidget::~VideoThumbnailWidget() = default;

// Copies of one QImage share a cache key, while a modified image gets a new one, so only identical
// frames map to the same entry.
QString VideoThumbnailWidget::pixmapKey(const QImage &image)
{
    return QStringLiteral("tw-frame-%1").arg(image.cacheKey());
}

void VideoThumbnailWidget::forgetPixmap(const QImage &image)
{
    // A null image never gets an entry in setImage, so there is nothing to remove.
    if (!image.isNull())
        QPixmapCache::remove(pixmapKey(image));
}

QString VideoThumbnailWidget::getName() const { return d->name; }
QPixmap VideoThumbnailWidget::getPixmap() const { return d->picture; }

void VideoThumbnailWidget::setName(QString name)
{
    d->name = name;
    d->nameLabel->setText(name);
}

void VideoThumbnailWidget::setImage(QImage image)
{
    // Thumbnails handed the same frame (fragments that start on it) share
    // one scaled picture.
    const QString key = pixmapKey(image);
    if (image.isNull()) {
        d->picture = QPixmap();
    } else if (!QPixmapCache::find(key, &d->picture)) {
        d->picture =
            QPixmap::fromImage(image.scaled(PictureSide, PictureSide, Qt::KeepAspectRatio, Qt::FastTransformation));
        QPixmapCache::insert(key, d->picture);
    }
    d->pictureLabel->setPixmap(d->picture);
}

} // namespace TW
