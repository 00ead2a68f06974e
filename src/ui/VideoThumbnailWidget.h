#pragma once

#include "ui/AbstractThumbnail.h"

#include <QImage>
#include <QString>

#include <memory>

namespace TW {

// The video row's thumbnail: a frame picture fitted into 50 x 50 pixels and
// a name beside it.
class VideoThumbnailWidget : public AbstractThumbnail
{
    Q_OBJECT

public:
    VideoThumbnailWidget(int start, int length, QString name, QImage image);
    ~VideoThumbnailWidget() override;

    // The square the picture is fitted into.
    static constexpr int PictureSide = 50;

    // The key under which the picture made of this frame is shared in
    // QPixmapCache, and the removal of that picture (for a frame no longer
    // kept: the thumbnails that show it keep their copy).
    static QString pixmapKey(const QImage &image);
    static void forgetPixmap(const QImage &image);

    QString getName() const;
    // The picture shown (null for a null image).
    QPixmap getPixmap() const;

public slots:
    void setName(QString name);
    void setImage(QImage image);

private:
    struct VideoThumbnailWidgetImpl;
    std::unique_ptr<VideoThumbnailWidgetImpl> d;
};

} // namespace TW
