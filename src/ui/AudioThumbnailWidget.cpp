/*
 * Shows one slice of the waveform picture in a scaled label that fills the thumbnail inside a
 * 1-pixel margin, and turns each distinct QImage into a QPixmap only once. QPixmapCache holds the
 * pixmap under a key made from the image's cacheKey, so thumbnails given copies of the same image
 * share it. The constructor builds the label and layout, then goes through setAudioWave as later
 * updates do.
 */
#include "ui/AudioThumbnailWidget.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPixmap>
#include <QPixmapCache>

namespace TW {

struct AudioThumbnailWidget::AudioThumbnailWidgetImpl
{
    AudioThumbnailWidget *owner = nullptr;
    QLabel *label = nullptr;
    QPixmap pixmap;
};

AudioThumbnailWidget::AudioThumbnailWidget(int start, int length, QImage wave)
    : AbstractThumbnail(start, length), d(std::make_unique<AudioThumbnailWidgetImpl>())
{
    d->owner = this;
    d->label = new QLabel(this);
    d->label->setScaledContents(true);
    d->label->setMinimumSize(1, 1);
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(1, 1, 1, 1);
    layout->setSpacing(0);
    // No size constraint and a 1x1 minimum on the label let the row's placement make the thumbnail
    // narrower than its pixmap; scaledContents squeezes the picture to fit.
    layout->setSizeConstraint(QLayout::SetNoConstraint);
    layout->addWidget(d->label);
    setAudioWave(wave);
}

AudioThumbnailWidget::~AudioThumbnailWidget() = default;

QString AudioThumbnailWidget::pixmapKey(const QImage &wave)
{
    return QStringLiteral("tw-wave-%1").arg(wave.cacheKey());
}

void AudioThumbnailWidget::forgetPixmap(const QImage &wave)
{
    if (!wave.isNull())
        QPixmapCache::remove(pixmapKey(wave));
}

QPixmap AudioThumbnailWidget::getPixmap() const { return d->pixmap; }

void AudioThumbnailWidget::setAudioWave(QImage wave)
{
    // Thumbnails handed the same picture (fragments cut from the same
    // stretch) share one pixmap instead of a copy each.
    const QString key = pixmapKey(wave);
    if (wave.isNull()) {
        d->pixmap = QPixmap();
    } else if (!QPixmapCache::find(key, &d->pixmap)) {
        d->pixmap = QPixmap::fromImage(wave);
        QPixmapCache::insert(key, d->pixmap);
    }
    d->label->setPixmap(d->pixmap);
}

void AudioThumbnailWidget::resizeEvent(QResizeEvent *event) { AbstractThumbnail::resizeEvent(event); }

} // namespace TW
