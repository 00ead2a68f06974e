#pragma once

#include "model/MediaTrack.h"

#include <QSet>
#include <QString>

#include <atomic>

namespace TW {

class Media;

// Finding the files of a project's tracks, the part that asks nobody: the
// places the program keeps them, sources saved relative to the project
// made absolute, and the tracks whose files are at hand loaded. For any
// thread: what it reads of the program's settings is taken beforehand
// (places) on the window's thread.
class ProjectTracks
{
public:
    // Where a project's media are looked for: the conversion cache's
    // folder and the program's silence file.
    struct Places
    {
        QString cacheFolder;
        QString silenceFile;
    };
    // Read on the window's thread: the cache folder is a setting.
    static Places places();

    // Sources are saved with absolute paths; a project written with a path
    // relative to its own folder still finds its media. False when stopped.
    static bool resolveRelativeSources(const Media &media, const QString &projectPath, const std::atomic<bool> *stop);
    // The source's stream a converted file was made of, as the cache names
    // it ("<digest>_<stream>.avi"); -1 for the first (a plain name).
    static int audioStreamOfConvertedName(const QString &convertedFile);
    // The names of the files in the conversion cache, cleaned.
    static QSet<QString> cacheContents(const QString &cacheFolder);
    // Loads the track when its file is at hand (the silence file, a
    // finished conversion in cache); false when it needs more (a
    // conversion, its source found), or was called off.
    static bool loadAtHand(MediaTrack &track, const QSet<QString> &cache, const QString &silenceFile,
                           const MediaTrack::LoadContext &context);
    // The whole of it for a project read: sources made absolute, every
    // track at hand loaded, with frameRate for one without pictures (the
    // project's). Tracks still unloaded wait for InputController::adoptRead.
    // Touches nothing but its arguments and the files; once stop is set it
    // ends within tens of milliseconds, false, with tracks left unloaded.
    static bool loadAllAtHand(Media &media, const QString &projectPath, const Places &places, double frameRate,
                              const std::atomic<bool> *stop);
};

} // namespace TW
