#pragma once

#include "ui/AbstractThumbnail.h"

#include <QImage>

#include <memory>

namespace TW {

// The audio row's thumbnail: a slice of the waveform picture, stretched over
// the thumbnail less a 1-pixel margin.
class AudioThumbnailWidget : public AbstractThumbnail
{
    Q_OBJECT

public:
    AudioThumbnailWidget(int start, int length, QImage wave);
    ~AudioThumbnailWidget() override;

    // The key under which the picture made of this slice is shared in
    // QPixmapCache, and the removal of that picture (for a slice no longer
    // kept: the thumbnails that show it keep their copy).
    static QString pixmapKey(const QImage &wave);
    static void forgetPixmap(const QImage &wave);

    // The picture shown (null before one was given).
    QPixmap getPixmap() const;

public slots:
    void setAudioWave(QImage wave);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    struct AudioThumbnailWidgetImpl;
    std::unique_ptr<AudioThumbnailWidgetImpl> d;
};

} // namespace TW
