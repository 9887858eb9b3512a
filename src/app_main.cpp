// The program's entry point; kept apart so that tests link the windows
// without it.
#include "app.h"

wxIMPLEMENT_APP(larkhopApp);
