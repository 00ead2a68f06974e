#pragma once

#include <QImage>
#include <QPair>
#include <QSet>
#include <QTime>
#include <QWidget>

#include <memory>

namespace TW {

class AbstractThumbnail;

// A track row of the timeline (video or audio): a strip of thumbnails, one
// per stretch of the track, each placed by its own frames over the row's
// width divided by the space factor. A left press armed in either of two
// buddy rows and then moved (or held for the double-click interval) starts a
// drag whose distance the row reports, so that the timeline scrolls.
class MediaTrackWidget : public QWidget
{
    Q_OBJECT

public:
    explicit MediaTrackWidget(QWidget *parent);
    ~MediaTrackWidget() override;

    QSize sizeHint() const override;

    // Adopts the thumbnail (the row owns it from now on) and returns it.
    AbstractThumbnail *addThumbnail(AbstractThumbnail *thumbnail);
    // The x of a frame number in this row.
    int positionFromValue(int value) const;
    // Where a stretch of frames lies in this row: its x is where its start
    // frame is and its width reaches to where its end frame is, both ends
    // rounded on their own, so that stretches side by side meet and
    // thousands of them end where the last one's time is.
    QPair<int, int> placeOf(int start, int length) const;

    int getFrameCount() const;
    double getFps() const;
    int getSpaceFactor() const;
    MediaTrackWidget *getBuddy() const;
    QVector<AbstractThumbnail *> getThumbnails() const;
    bool isDragPending() const;
    // Takes those thumbnails out of the row's strip in one pass without
    // deleting them: they stay its children, still shown and no longer
    // reporting clicks, until their taker deletes them (or the row goes).
    void takeThumbnails(const QSet<TW::AbstractThumbnail *> &taken);

    // What the row shows under its thumbnails where its fragments are too
    // narrow for thumbnails of their own: a picture of its columns from x
    // on, made when the row's span (its width over the space factor) was
    // that. Until the next one comes a zoom stretches it, so that it stays
    // under the frames it shows. A null picture shows nothing.
    void setBand(const QImage &band, int x, int span);
    QImage getBand() const;
    int getBandX() const;
    int getBandSpan() const;

public slots:
    void setSpaceFactor(int factor);
    void setDuration(QTime time, double fps);
    void clearThumbnails();
    void removeThumbnail(TW::AbstractThumbnail *thumbnail);
    void updateThumbnails();
    void setBuddy(TW::MediaTrackWidget *buddy);

signals:
    void dragged(int distance);
    void thumbnailClicked(TW::AbstractThumbnail *thumb);

private slots:
    void onThumbnailClicked(Qt::MouseButton button);
    void startDrag();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;

private:
    struct MediaTrackWidgetImpl;
    std::unique_ptr<MediaTrackWidgetImpl> d;
};

} // namespace TW
