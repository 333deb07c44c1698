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

// Lists a folder a run created for its outputs, so that an ending signal takes it away
// again when it is still empty (rmdir only, the latest listed first). Returns the slot,
// -1 when none is free or the path is too long.
int ListMadeFolder(const char* path) noexcept;
// Takes a folder off that list: it stays whatever comes.
void UnlistMadeFolder(int slot) noexcept;
// Removes every listed folder that is empty, the latest listed first. Async-signal-safe.
void RemoveMadeFolders() noexcept;

// A set of renames that no ending signal may split (see ReplaceFileSet.h). While one is
// under way the handler of SIGINT, SIGTERM, SIGHUP and SIGPIPE only notes the signal, on
// whichever thread it lands; the EndCommit() of the last set under way then ends the
// program as the handler would have. Every BeginCommit() is paired with an EndCommit();
// one that returns false means the program is already ending: the caller renames nothing.
bool BeginCommit() noexcept;
void EndCommit() noexcept;

// From now on SIGINT and SIGTERM remove the temporaries and end the program at once with
// status 130 and 143 (128 plus the signal, as a shell reports it); SIGHUP and SIGPIPE
// remove them and then end it by the signal as before.
void RemoveTemporariesOnSignals() noexcept;

// Status of a program that ran out of memory.
constexpr int ExitOutOfMemory = 5;

// From now on a failed allocation prints "PROGRAM: out of memory" on standard error,
// removes the temporaries and ends the program with ExitOutOfMemory, whichever thread
// asked for the memory; when several run out at once, the first says so and ends it.
// `program` must outlive the program.
void ExitWhenOutOfMemory(const char* program) noexcept;

// From now on std::terminate (an exception nobody catches, a thread that cannot start
// where nothing expects it) removes the temporaries and the empty folders made. Resources
// that ran out (std::bad_alloc, a std::system_error of EAGAIN or ENOMEM) then end the
// program with a message and ExitOutOfMemory; anything else with the usual report and abort.
void RemoveTemporariesOnTerminate() noexcept;
