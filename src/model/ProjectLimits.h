#pragma once

#include <QtGlobal>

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

// Room in a file for everything but the fragments: the frame, the media's
// own elements, the settings, and the loops and bookmarks (300,000
// bookmarks with short names take some 20 MB).
constexpr qint64 OtherBytes = 64 * 1024 * 1024;

// The largest file a project may be: the most fragments at their longest,
// and the rest. The reader holds the whole text while it reads it.
constexpr qint64 MaxBytes = MaxFragments * FragmentElementBytes + OtherBytes;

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

// Whether a project of that many fragments may be made.
constexpr bool fragmentsFit(qint64 fragments) { return fragments <= MaxFragments; }

} // namespace ProjectLimits

} // namespace TW
