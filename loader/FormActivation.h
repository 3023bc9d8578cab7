// Runs a window's activation handler each time it is shown or becomes the
// active window.
#pragma once

#include <functional>

namespace plat { class Form; }

void OnFormActivate(plat::Form& form, std::function<void()> handler);
