// Layout of the main window for the user level: 0 advanced (everything
// shown), 1 beginner (a narrow window with connection, state, support tools
// and exit). Any other level only centres the window.
#pragma once

void ArrangeForUserLevel(int level);
