// uInteractiveSession: the start of the interactive patch session, run by the
// program entry when the command line names no console command.
//
// Owned by the console/entry work; the patch window work completes the
// window steps.
#pragma once

// Checks that the product database is installed on this computer (message
// and return otherwise), shows the busy window, creates and prepares the
// patch executor window and shows it modally; the busy window is closed on
// every path.
void StartInteractiveSession();
