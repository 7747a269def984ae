// The daemon process: start-up in a fixed order, the serve loop, the restart
// of the listener after a port change and the teardown on SIGTERM / SIGQUIT.
#pragma once

// The daemon body: the exit status of a start-up failure, or the signal
// number after SIGTERM or SIGQUIT.
int run_daemon();
// Loads and rewrites the settings, then applies the background rates of the
// older-series controllers; 0.
int apply_startup_settings();
// Deletes the server objects that exist; 0.
int shutdown_daemon();
// The handler of SIGTERM and SIGQUIT: notes the signal; the serve loop then
// shuts the daemon down and ends with the signal number.
void on_terminate_signal(int signal);
