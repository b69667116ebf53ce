#pragma once

// The system's font library reads its configuration and its lists of fonts once per process: a
// cost of several milliseconds that the first text would otherwise pay on the interface thread.
namespace FontLibrary {

// Starts that reading on a worker thread. Call it first thing in main(), before the application
// object, so that it runs while the program is still setting up.
void startLoading();

// Returns once the reading is done; at once when startLoading() was not called. Nothing in the
// process may use the font library before: reading it twice at once does all the work twice.
void waitUntilLoaded();

} // namespace FontLibrary
