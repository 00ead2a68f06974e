#pragma once

namespace TW {

// How many picture decoders (a data provider's picture source, with its
// thread) and stretchers (a stage's Rubber Band engine) the fragment
// players hold now, and the most they held at once since the program
// started. Counted as they are made and let go of, on whatever thread
// does it; read for the playback trace, where the figures of long plays
// take them from.
class DecodingCount
{
public:
    enum Kind { Decoder = 0, Stretcher = 1 };

    static void made(Kind kind);
    static void gone(Kind kind);
    static int now(Kind kind);
    static int most(Kind kind);
};

} // namespace TW
