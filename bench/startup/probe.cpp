// One start of the client, exactly as the veskar executable does it, up to the sign-in screen.
#include "FirstFrame.h"
#include "Host.h"

int main(int argc, char **argv)
{
    StartOptions options;
    options.started = [](Host &host) { reportOnFirstFrame(host.window()); };
    return runVeskar(argc, argv, options);
}
