// Writes a project of many short fragments taken from places all over one
// clip, each its own stretch (no two start at the same time): the clip
// opened as a user opens it (converted into the cache of the current home
// folder), then its one fragment replaced by COUNT fragments of one frame
// (or of LENGTH milliseconds, or of FIRST to LAST frames each, their lengths
// spread over that range), laid end to end, their starts spread over the
// clip in a scrambled order (or, with a stride of 1, in the clip's own
// order). Written as the program saves a project (form "own"), or in the
// fewest bytes the project's reader takes (form "short": no white space, no
// value that has a default).
//
// Usage: bench_make_fragments_project CLIP OUT.twp [count] [stride] [own|short]
//                                     [LENGTHms | frames=FIRST-LAST]
// Defaults: 5000 fragments, a stride of 7919 (raised to one prime to the
// count): fragment i starts at slot i * stride mod count of the clip (moved
// back where a longer fragment would run past the clip's end); the
// program's own form; one frame (40 ms) each. The stride, the form and the
// length (a number of milliseconds followed by "ms", or a range of frames)
// may come in any order.

#include "app/Application.h"
#include "app/MainController.h"
#include "core/OptionsHolder.h"
#include "core/Singleton.h"
#include "core/Util.h"
#include "model/Media.h"
#include "model/MediaTrackFragment.h"
#include "model/ProjectWriter.h"

#include "bench_children.h"

#include "bench_open.h"

#include <QFile>

#include <cstdio>
#include <cstdlib>
#include <numeric>

int main(int argc, char *argv[])
{
    if (TW::bench::printedUsage(argc, argv,
                                "CLIP OUT.twp [count] [stride] [own|short] [LENGTHms | frames=FIRST-LAST]\n"
                                "Writes a project of COUNT (5000) one-frame fragments of the clip, each\n"
                                "from another place, spread over the whole clip: fragment i from slot\n"
                                "i * STRIDE (7919; 1: in the clip's order) mod COUNT; as the program\n"
                                "saves it (own) or in the fewest bytes its reader takes (short); each\n"
                                "LENGTH milliseconds long (as in 20ms), or FIRST to LAST frames, instead.\n"))
        return 0;
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s CLIP OUT.twp [count] [stride] [own|short] [LENGTHms | frames=FIRST-LAST]\n",
                     argv[0]);
        return 2;
    }
    const QString clip = QString::fromLocal8Bit(argv[1]);
    const QString out = QString::fromLocal8Bit(argv[2]);
    const int count = argc > 3 ? std::max(1, std::atoi(argv[3])) : 5000;
    QString form = QStringLiteral("own");
    qint64 stride = 7919;
    constexpr qint64 Frame = 40000;           // units of one frame at 25 frames a second
    qint64 shortest = Frame, longest = Frame; // units
    for (int i = 4; i < argc; ++i) {
        const QString arg = QString::fromLocal8Bit(argv[i]);
        if (arg == QLatin1String("own") || arg == QLatin1String("short")) {
            form = arg;
        } else if (arg.endsWith(QLatin1String("ms"))) {
            shortest = longest = std::max<qint64>(1, arg.chopped(2).toLongLong()) * 1000;
        } else if (arg.startsWith(QLatin1String("frames="))) {
            const QStringList range = arg.mid(7).split(QLatin1Char('-'));
            const qint64 first = std::max<qint64>(1, range.value(0).toLongLong());
            shortest = first * Frame;
            longest = std::max(first, range.value(1, range.value(0)).toLongLong()) * Frame;
        } else
            stride = std::max(1, std::atoi(argv[i]));
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    Q_INIT_RESOURCE(resources);
    TW::Util::init();
    int appArgc = 1;
    TW::Application app(appArgc, argv);
    TW::MainController *controller = app.getMainController();
    controller->exec();
    TW::bench::openAndWait(controller, clip);
    if (controller->getMedia()->isEmpty()) {
        std::fprintf(stderr, "the clip did not open\n");
        return 1;
    }

    const QSharedPointer<TW::Media> media = controller->getMedia();
    const QSharedPointer<TW::MediaTrackFragment> first = media->getTrackFragments().value(0);
    const qint64 clipUnits = first ? first->endPosition.unitCount : 0;
    if (clipUnits < longest + std::max(Frame, longest)) {
        std::fprintf(stderr, "the clip's project has no fragment to cut\n");
        return 1;
    }
    // Start i lies at slot (i * stride) mod count of count slots over the
    // clip: a stride prime to the count visits every slot once.
    while (std::gcd(stride, qint64(count)) != 1)
        ++stride;
    const qint64 slot = (clipUnits - longest) / count;
    QList<QSharedPointer<TW::MediaTrackFragment>> fragments;
    fragments.reserve(count);
    for (int i = 0; i < count; ++i) {
        QSharedPointer<TW::MediaTrackFragment> fragment(new TW::MediaTrackFragment(first->track));
        // Lengths spread over the range in a scrambled order.
        const qint64 length = shortest + qint64(i) * 37 % ((longest - shortest) / Frame + 1) * Frame;
        const qint64 start = std::min((qint64(i) * stride % count) * slot, clipUnits - length);
        fragment->startPosition = TW::Time(start);
        fragment->endPosition = TW::Time(start + length);
        fragments.append(fragment);
    }
    media->replaceTrackFragments(fragments);
    media->updateFragmentPositions();
    media->setFilePath(out);

    QFile file(out);
    if (!file.open(QIODevice::WriteOnly)) {
        std::fprintf(stderr, "could not write %s\n", argv[2]);
        return 1;
    }
    QString error;
    if (form == QLatin1String("short")) {
        // The fewest bytes the reader takes: no white space, any tag for a
        // fragment, no value that has a default (its place follows the one
        // before, its repeat, switches and volume are the usual ones).
        QByteArray text = "<tarnwell_project version=\"2\"><media><tracks>";
        const QByteArray track = "<track name=\"" + first->track->getName().toHtmlEscaped().toUtf8() + "\" index=\"" +
                                 QByteArray::number(first->track->getTrackIndex()) + "\"/>";
        for (const auto &fragment : std::as_const(fragments))
            text += "<f><start units=\"" + QByteArray::number(fragment->startPosition.unitCount) + "\"/><end units=\"" +
                    QByteArray::number(fragment->endPosition.unitCount) + "\"/>" + track + "</f>";
        text += "</tracks></media><options/></tarnwell_project>";
        if (file.write(text) != text.size())
            error = file.errorString();
    } else {
        // As the program saves it.
        const auto snapshot = TW::ProjectWriter::snapshot(*media, *TW::Singleton<TW::OptionsHolder>::instance(), out);
        TW::ProjectWriter::write(*snapshot, file, error);
    }
    file.close();
    if (!error.isEmpty()) {
        std::fprintf(stderr, "could not write %s: %s\n", argv[2], qPrintable(error));
        return 1;
    }
    controller->release();
    TW::Util::release();
    std::printf("%s\n", argv[2]);
    return 0;
}
