#pragma once

// The resource id of the program's icon in the Windows executable. Read by the resource script
// (apps/desktop/host/veskar.rc) as well as by the code that shows the icon.
#define VESKAR_PROGRAM_ICON 1
