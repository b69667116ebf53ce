#include "Host.h"

int main(int argc, char **argv)
{
    return runVeskar(argc, argv);
}
