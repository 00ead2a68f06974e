/*
 * Writes an export's settings as one line of debug text.
 */
#include "io/ExportOptions.h"

#include <QDebug>

namespace TW {

ExportOptions::ExportOptions() = default;

QDebug operator<<(QDebug debug, const ExportOptions &o)
{
    // Flags are written as words rather than as 1 or 0.
    const auto yes = [](bool b) { return b ? "true" : "false"; };
    // Restores the stream's spacing and quoting settings when it returns.
    QDebugStateSaver saver(debug);
    debug << "ExportOptions("
          << "audio bitrate:" << o.audioBitrate << " pitch:" << o.pitch << " tempo:" << o.tempo
          << " volume:" << o.volume << " file:" << o.file << " freq:" << o.freq
          << " use loop count:" << yes(o.useLoopCount) << " video bitrate:" << o.videoBitrate
          << " video size:" << o.videoSize << " orig quality:" << yes(o.origQuality) << " stereo:" << yes(o.stereo)
          << " audio only:" << yes(o.audioOnly) << " apple compatible:" << yes(o.appleCompatible) << ")";
    return debug;
}

} // namespace TW
