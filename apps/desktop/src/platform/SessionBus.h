#pragma once

// Whether the desktop session's message bus can be used. The environment is looked at first,
// the way the bus library finds the bus: without an address, a bus socket in the user's runtime
// folder or an X display to start a bus for, there is none, and the bus library (with the thread
// it starts) is never loaded. Otherwise the answer is whether connecting succeeds.
bool sessionBusAvailable();
