#pragma once

#include <QtGlobal>

class QString;

namespace TW {

// What a project may hold, each bound once. The project's reader refuses
// more, its writer never makes more (a save that would is refused before
// the file is replaced), and the edits and the clipboard are held to the
// same, so that whatever the program opens, makes or saves, it reads back.
namespace ProjectLimits {

// The most fragments a project may hold. Each fragment has a player of its
// own for as long as the project is open, about 6.5 kB on standby (its
// decoding state is made only while it may play), besides some 100 bytes of
// the model: 250,000 fragments keep some 1.7 GB, where a machine of 4 GB
// still answers. Opening, showing and closing the largest keep the window
// answering; far more would not (620,000 took 3.8 GB and held the window for
// seconds while their players were made).
constexpr int MaxFragments = 250000;

// A project names a file only through a fragment, so it plays no more files
// than it may hold fragments.
constexpr int MaxFiles = MaxFragments;

// The file names a fragment's element is counted with: a fragment names two
// (its file and the file that was converted into it), and 1,024 bytes each
// is four times the longest name a folder holds (255 bytes) and far longer
// than the paths in use. Longer names are written all the same, as long as
// the whole file stays within MaxBytes.
constexpr qint64 FileNameBytes = 1024;

// The most bytes the project writer gives one fragment besides its two file
// names, every value at its longest and its indentation counted (255 as
// written now; the model tests hold the writer to the bound).
constexpr qint64 FragmentFrameBytes = 300;

// One fragment's element at its longest, as the writer makes it.
constexpr qint64 FragmentElementBytes = FragmentFrameBytes + 2 * FileNameBytes;

// The most bookmarks a project may hold. The ruler keeps each one's place
// and measured caption, places them all again when they change (sorted,
// one shown a pixel) and finds the one under the pointer among them; the
// open shows them in slices between which the window answers, but their
// last placing and the letting go of the project before are one step
// each. 100,000 keep the program at some 130 MiB resident and hold the
// window's thread away from its event loop for at most 0.4 s on a busy
// machine (eight cores with forty-odd processes' work), and a new one is
// named at once; 300,000 held it for up to 0.65 s there, a million for
// 2.7 s, and the 20 million a file of MaxBytes could name would take
// gigabytes and minutes, on a ruler that shows one a pixel.
constexpr int MaxBookmarks = 100000;

// The most loops a project may hold. Each is painted on the ruler and as a
// band over the rows, copied into the playback settings at every change of
// a tempo, pitch or loop, and looked up by the player at every place it
// reports. 10,000 make a paint of the window about twice as long as none,
// and their open holds the window's thread for at most 0.7 s on the busy
// machine above; 30,000 held it for over a second and tripled the paint.
constexpr int MaxLoops = 10000;

// The share of MaxBytes that is not the fragments': room for the frame,
// the media's own elements, the settings, and the loops and bookmarks in a
// file of the most fragments at their longest (the most loops and
// bookmarks as the program names them take some 5 MB). It is no bound of
// its own: a file within MaxBytes is read whatever holds its bytes, so
// loops and bookmarks with long names may take more of it in a file of
// fewer fragments, and their counts are bounded above.
constexpr qint64 OtherBytes = 64 * 1024 * 1024;

// The largest file a project may be: the most fragments at their longest,
// and the rest, in whole mebibytes (so that a refusal names it exactly).
// The reader holds the whole text while it reads it.
constexpr qint64 MiB = 1024 * 1024;
constexpr qint64 MaxBytes = (MaxFragments * FragmentElementBytes + OtherBytes + MiB - 1) / MiB * MiB;

// How deep a project's elements may nest: the writer's go four levels below
// the root; anything far deeper is no project's (and would cost a reader
// many times its size).
constexpr int MaxDepth = 32;

// The longest stretch between two tags the writer makes is a loop's element
// with a name as long as a line edit takes, every character escaped (six
// bytes for "&quot;"), some 200 KB. A stretch far longer comes from
// elsewhere and is refused before anything parses it (a name of 60 MB takes
// seconds to parse).
constexpr qint64 MaxStretchBytes = 1024 * 1024;

// Whether a project of that many fragments, loops or bookmarks may be made.
constexpr bool fragmentsFit(qint64 fragments) { return fragments <= MaxFragments; }
constexpr bool loopsFit(qint64 loops) { return loops <= MaxLoops; }
constexpr bool bookmarksFit(qint64 bookmarks) { return bookmarks <= MaxBookmarks; }

// What a project holds a counted number of, each with its bound.
enum class Counted { Fragments, Loops, Bookmarks };
constexpr qint64 mostOf(Counted what)
{
    return what == Counted::Fragments ? MaxFragments : what == Counted::Loops ? MaxLoops : MaxBookmarks;
}
// Why a project of count of them is refused, for the user: "it holds 250001
// fragments, more than the 250000 a project may hold".
QString pastBound(Counted what, qint64 count);

// A file's size in whole mebibytes, rounded up: a file past MaxBytes by a
// byte is named a mebibyte larger than it.
constexpr qint64 mebibytesOf(qint64 bytes) { return (bytes + MiB - 1) / MiB; }

} // namespace ProjectLimits

} // namespace TW
