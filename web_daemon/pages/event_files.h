// What the alarm pages need of the controllers' event files.
#pragma once

// A serial number names the controller's event files; one that could leave
// the event directory, or that names no file at all, is not used.
bool usable_event_serial(const char* serial);
