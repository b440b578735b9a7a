// The program entry: the toolkit creates the one Application and runs its event loop.
#include "Application.h"

wxIMPLEMENT_APP(Application);
