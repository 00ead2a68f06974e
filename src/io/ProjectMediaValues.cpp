/*
 * Fills a project's missing settings from its loaded media. One pass over the track fragments
 * takes the first loaded, non-silence track that has channels, and the first that has a picture of
 * non-zero size, and stops once it has both. Each setting named in absent then takes that track's
 * value. Settings the file gave are left as they are, and so is every setting when no such track
 * is found.
 */
#include "io/ProjectMediaValues.h"

#include "core/OptionsHolder.h"
#include "io/ResourceManager.h"
#include "model/Media.h"
#include "model/MediaTrack.h"
#include "model/MediaTrackFragment.h"

#include <QDebug>

#include <numeric>

namespace TW {

void ProjectMediaValues::fillAbsent(OptionsHolder &options, const Media &media, const QStringList &absent)
{
    // An empty list returns before the scan, so nothing is logged.
    if (absent.isEmpty())
        return;
    // The first track with sound tells the channels, the first with
    // pictures the picture; the program's silence has neither of its own.
    QSharedPointer<MediaTrack> sound;
    QSharedPointer<MediaTrack> picture;
    for (const QSharedPointer<MediaTrackFragment> &fragment : media.getTrackFragments()) {
        const QSharedPointer<MediaTrack> track = fragment->track;
        if (!track || !track->isLoaded() || ResourceManager::isSilenceName(track->getName()))
            continue;
        if (!sound && track->getChannels() > 0)
            sound = track;
        if (!picture && track->hasVideoTrack() && track->getWidth() > 0 && track->getHeight() > 0)
            picture = track;
        if (sound && picture)
            break;
    }
    // Assigns only when the attribute's name is in absent; value is converted to the member's own
    // type.
    auto take = [&absent](const char *name, auto &member, auto value) {
        if (absent.contains(QLatin1String(name)))
            member = value;
    };
    // For example, a six-channel sound gives num_channels 2 and original_num_channels 6, while a
    // mono one gives 1 and 1.
    if (sound) {
        // At most two channels are played, as when the file is opened.
        take("num_channels", options.m_numChannels, qBound(1, sound->getChannels(), 2));
        take("original_num_channels", options.m_originalnumChannels, sound->getChannels());
    }
    if (picture) {
        take("original_video_width", options.m_originalvideoWidth, picture->getWidth());
        take("original_video_height", options.m_originalvideoHeight, picture->getHeight());
        take("video_width", options.m_videoWidth, picture->getWidth());
        take("video_height", options.m_videoHeight, picture->getHeight());
        take("original_fps", options.m_originalfps, picture->getFrameRate());
        // Both halves must be absent; if the file gave only one of them, the ratio is left as it
        // was.
        if (absent.contains(QLatin1String("aspect_ratio_x")) && absent.contains(QLatin1String("aspect_ratio_y"))) {
            // The picture's own shape (square pixels).
            const int divisor = std::gcd(picture->getWidth(), picture->getHeight());
            // Width and height are above zero here, so the divisor is too: 1920 by 1080 has
            // divisor 120 and gives 16 by 9.
            options.m_aspectRatio = QSize(picture->getWidth() / divisor, picture->getHeight() / divisor);
        }
    }
    qDebug() << "Settings the project does not give, taken from its media:" << absent << options;
}

} // namespace TW
