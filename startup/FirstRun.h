// The first-run set-up window and the ZIVO.ini writers.
#pragma once

// Turns ZIVO.ini back into a prototype, so that the first-run window runs.
void ResetINI();
// Shows the first-run window and waits until it is hidden; IniInitialized
// tells whether the user completed it.
void RunFirstRunWindow();
