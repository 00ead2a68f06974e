#pragma once

namespace TW {

// Whether the program has been asked to end from outside: a termination
// signal, a session that ends. The graphical thread's event loops are then
// told to exit, and any loop started afterwards returns at once; work that
// waits in such a loop for something to finish (an import's conversion, an
// export) gives up as on a cancel, without asking or telling the user
// anything, so that the program reaches its normal shut-down (window place
// and settings saved) at once.
class Termination
{
public:
    Termination() = delete;

    // Safe to call from a signal handler.
    static void request() noexcept;
    static bool requested() noexcept;
    // Tests only: back to not requested.
    static void reset() noexcept;
};

} // namespace TW
