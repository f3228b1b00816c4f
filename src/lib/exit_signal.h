#pragma once
// How a serving program hears SIGINT and SIGTERM. Libraries start threads of
// their own while they load, before the program can block signals in them,
// so a signal sent to the process may land on any of those; a handler, which
// runs on whichever thread takes it, passes the signal on through a pipe to
// the one thread that waits for it. Waiting with sigwait alone ended the
// process by the default action whenever the kernel picked such a thread.
namespace qm {

// Installs the handlers for SIGINT and SIGTERM. Call once, early, on the main
// thread. Answers false (with errno set) when the pipe or a handler cannot be
// made.
bool install_exit_signals();

// Blocks until SIGINT or SIGTERM reaches the process and answers which.
// Requires install_exit_signals().
int wait_for_exit_signal();

}  // namespace qm
