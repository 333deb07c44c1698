#pragma once
// The temporaries of ReplaceFile that exist right now, and the ways a program can end
// without leaving them behind: a signal that ends it, or memory that runs out.
//
// The list has a fixed number of slots with fixed-size paths, so that a signal handler can
// walk it without locks or allocation. A temporary that finds no slot still works; only an
// interrupt could then leave it behind.

// Creates a new file with open(path, O_CREAT | O_EXCL | flags, 0666) and lists it, in one
// step that no handler of the signals below can split: the file is never there unlisted.
// Returns the descriptor and sets `slot` (-1: not listed), or returns -1 with errno set.
// Once a program is ending on a signal, creation fails with EINTR.
int CreateListed(const char* path, int flags, int& slot) noexcept;
// Takes the slot off the list; the file itself is the caller's.
void Unlist(int slot) noexcept;

// Removes every listed temporary. Async-signal-safe.
void RemoveTemporaries() noexcept;

// From now on SIGINT and SIGTERM remove the temporaries and end the program at once with
// status 130 and 143 (128 plus the signal, as a shell reports it); SIGHUP and SIGPIPE
// remove them and then end it by the signal as before.
void RemoveTemporariesOnSignals() noexcept;

// Status of a program that ran out of memory.
constexpr int ExitOutOfMemory = 5;

// From now on a failed allocation prints "PROGRAM: out of memory" on standard error,
// removes the temporaries and ends the program with ExitOutOfMemory, whichever thread
// asked for the memory. `program` must outlive the program.
void ExitWhenOutOfMemory(const char* program) noexcept;
