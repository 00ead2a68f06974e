#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QVector>

#include <atomic>
#include <memory>
#include <utility>

class QIODevice;

namespace TW {

class Media;
class OptionsHolder;

// Writes a project's file, element by element as it walks what it writes,
// never a document of the whole: the root "tarnwell_project" (version 2)
// first in the file, then "media" (the file, duration, info, timeline with
// its loops and bookmarks, the fragments) and "options", one space of
// indentation a level, as ProjectReader reads it back.
//
// What it writes is a snapshot of the project's values, taken on the thread
// that owns the project (a copy of each value, the texts shared); the write
// itself may then run on any thread while the project goes on: it reaches
// nothing else, no setting of the program and no log. A write refuses what
// a read would refuse, before the file is complete: more fragments, loops
// or bookmarks than a project may hold, more bytes than a project file may
// have (see ProjectLimits), a text with a character no XML file holds.
class ProjectWriter
{
public:
    // A file a fragment plays: its name, audio track index and the file it
    // was converted from; the fragments of one file share one.
    struct Track
    {
        QString name;
        int index = 0;
        QString origName;
    };
    struct Fragment
    {
        qint64 start = 0;
        qint64 end = 0;
        qint64 position = 0;
        int repeat = 1;
        bool playVideo = true;
        bool playAudio = true;
        float volume = 100.0f;
        int track = 0; // in Snapshot::tracks
    };
    struct Loop
    {
        QString name;
        int start = -1;
        int end = -1;
        float tempo = 100.0f;
        float pitch = 0.0f;
        int count = 0;
        int delay = -1;
        double volume = 100.0;
    };
    struct Bookmark
    {
        QString name;
        quint64 frame = 0;
    };
    struct Snapshot
    {
        QString filePath;
        qint64 duration = 0;
        int bookmarksCreated = 0;
        int loopsCreated = 0;
        bool videoLocked = false;
        bool videoPlayable = true;
        bool audioLocked = false;
        bool audioPlayable = true;
        QVector<Loop> loops;
        QVector<Bookmark> bookmarks;
        QVector<Track> tracks;
        QVector<Fragment> fragments;
        QList<std::pair<QString, QString>> options;
    };

    // The values a file of the project at filePath holds (the media names
    // the file it is saved in).
    static std::shared_ptr<const Snapshot> snapshot(const Media &media, const OptionsHolder &options,
                                                    const QString &filePath);
    // Why no file of the snapshot may be written, for the user ("it holds
    // 250001 fragments, more than the 250000 a project may hold", and the
    // same of loops and bookmarks); empty when it may. What only the
    // writing finds (the file's bytes, a text's characters) the write tells.
    static QString limitProblem(const Snapshot &snapshot);

    // Writes the file's text to device, which is open for writing. False
    // with why in error, for the user, when it cannot be written whole (a
    // limit passed, the device failing), and false with error empty once
    // stop is set; what was written is then not a project's file. stop is
    // looked at every few hundred elements; permille, when given, is moved
    // from 0 to 1000 as the write goes on.
    static bool write(const Snapshot &snapshot, QIODevice &device, QString &error,
                      const std::atomic<bool> *stop = nullptr, std::atomic<int> *permille = nullptr);

    // The whole text of the project as it would be saved at its own path
    // (empty, with error, where a save would be refused).
    static QByteArray text(const Media &media, const OptionsHolder &options, QString *error = nullptr);
};

} // namespace TW
