#pragma once

#include "HeldConversion.h"
#include "HeldProbe.h"

#include <memory>

namespace TW::test {

// What holds an open at one of its steps while it lives: the probe of a
// file (HeldProbe), a conversion (HeldConversion), or nothing (a dialog
// that nobody answers holds it).
struct HeldTool
{
    std::unique_ptr<HeldProbe> probe;
    std::unique_ptr<HeldConversion> conversion;

    bool isValid() const { return probe ? probe->isValid() : !conversion || conversion->isValid(); }
    // The held run's process id once it has started; 0 before, and for none.
    qint64 startedProcess() const
    {
        return probe ? probe->startedProcess() : conversion ? conversion->startedProcess() : 0;
    }
    // The PATH value for a program started to be held so.
    QString pathVariable() const
    {
        return probe ? probe->pathVariable() : conversion ? conversion->pathVariable() : qEnvironmentVariable("PATH");
    }
};

} // namespace TW::test
