/*
 * Program entry: passes the command line to RunApplication and returns its status, 1 when no
 * display opens, else 0.
 */
#include "app/Startup.h"

int main(int argc, char** argv) { return RunApplication(argc, argv); }
