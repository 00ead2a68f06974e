#pragma once

#include <QStringList>

namespace TW {

class Media;
class OptionsHolder;

// Once a project's tracks are loaded: each setting the project does not give
// that the media itself tells takes the media's value: the channels of its
// sound (which the player must read it with: a stereo sound read as one
// channel plays an octave low), its picture's size, rate and shape. The
// sample rate needs nothing: the sound is read at the rate the conversion
// gives it. The others keep their defaults.
class ProjectMediaValues
{
public:
    // absent: the attributes of the project's options its file lacks.
    static void fillAbsent(OptionsHolder &options, const Media &media, const QStringList &absent);
};

} // namespace TW
