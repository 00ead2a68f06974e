#pragma once

namespace TW {

// An edit that may give the project more fragments than it had (a paste
// splits the fragment where it goes in, a section's change splits the two
// at its ends): how many more at most, asked before it runs, so that an
// edit that could take the project past the most it may hold
// (ProjectLimits::MaxFragments) is refused before anything changes.
class FragmentsAdded
{
public:
    virtual ~FragmentsAdded() = default;
    // At most this many fragments more once the edit has run, with the
    // project and its locks as they are now.
    virtual int mostFragmentsAdded() const = 0;
};

} // namespace TW
